// The service's four requests: their paths and bodies, members in the order
// the service lists them. The mailbox authorization code never leaves the
// machine: three bodies carry `email_key` as the empty text and the send
// record has no such member, whatever the form holds.
#pragma once

#include <string>

#include "api/tougao_api/service/form_values.h"
#include "utils/json.h"

inline constexpr const char* kPlanListPath = "/user-tougao/user-plans";
inline constexpr const char* kRunStartPath = "/user-tougao/user-plan-email";
inline constexpr const char* kPlanStatusPath = "/user-tougao/update-plan-status";
inline constexpr const char* kSendRecordPath = "/user-tougao/update-user-plan";

// {cid, email, email_key: "", ver: 108 (a number)}
Json plan_list_body(const FormValues& form);

// {cid, email, email_key: "", planid (as text), file_path: ""}
Json run_start_body(const FormValues& form, const Json& planid);

enum class PlanStatusChange {
    Pause,  // "0"
    Sold,   // "8"
};

// {cid, email, email_key: "", planid (as given: text or number),
//  status ("0" or "8", as text), file_url: ""}
Json plan_status_body(const FormValues& form, const Json& planid, PlanStatusChange change);

// {cid, email, planid, channelid}, the ids as received.
Json send_record_body(const std::string& cid, const std::string& email, const Json& planid, const Json& channelid);
