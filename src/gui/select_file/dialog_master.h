// What the work-file dialog needs of the main window that opens it: the
// window itself (the dialog's parent, disabled while the dialog shows, the
// centre it is placed over), the activity log that takes the dialog's lines,
// and the form values the start action has just saved, for the test mail.
// The main window is this; the dialog knows no more of it.
#pragma once

#include "api/tougao_api/service/form_values.h"

class ActivityLog;
class QWidget;

class DialogMaster {
public:
    virtual QWidget* master_window() = 0;
    virtual ActivityLog* master_log() = 0;
    virtual FormValuesLoad load_form_values() = 0;

protected:
    ~DialogMaster() = default;
};
