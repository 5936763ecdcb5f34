// The thin, flat scrollbar shared by the activity log and the plan table:
// trough #FCFCFC, slider #E5E5E5, no arrows, no 3-D edge.
#pragma once

class QScrollBar;

void apply_flat_scrollbar_look(QScrollBar* bar);
