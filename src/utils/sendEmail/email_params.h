// The eight values of one mail. The caller fills every field by name and owns
// the record; send_email only reads it.
#pragma once

#include <string>

struct EmailParams {
    std::string u_name;       // sender's display name; both callers leave it empty
    std::string u_email;      // sender address, SMTP login name and envelope sender
    std::string u_email_key;  // the mailbox's SMTP authorization code; never logged
    std::string r_name;       // recipient's display name, may be empty
    std::string r_email;      // recipient address and envelope recipient
    std::string subject;
    std::string html_content;  // sent unchanged
    std::string attachment;    // UTF-8 path of the file to attach; empty for none
};
