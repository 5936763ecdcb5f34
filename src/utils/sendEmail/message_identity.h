// The Date and Message-ID every mail of the client carries. A mail without
// them is delivered by some servers as it is and scored as spam for it; the
// Message-ID is also what an editor's reply names in In-Reply-To, so the
// caller keeps it to recognise the reply.
#pragma once

#include <string>
#include <string_view>

#include "utils/local_time.h"

// `when` as an RFC 5322 date on the local clock with its offset from UTC,
// e.g. "Mon, 04 Jan 2027 10:02:00 +0800". Day and month names are English
// whatever the locale.
std::string mail_date(WallTime when);

// A fresh Message-ID of the client's own at the sender's domain, with its
// angle brackets: "<32 hexadecimal digits@qq.com>". A domain that could not
// stand in a Message-ID gives "localhost.invalid" in its place.
std::string new_message_id(std::string_view sender_address);
