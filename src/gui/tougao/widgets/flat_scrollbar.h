// The thin, flat scrollbar shared by the activity log and the plan table:
// a faint trough, a grey slider, no arrows, no 3-D edge.
#pragma once

class QScrollBar;

void apply_flat_scrollbar_look(QScrollBar* bar);
