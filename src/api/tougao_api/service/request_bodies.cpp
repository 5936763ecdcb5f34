#include "api/tougao_api/service/request_bodies.h"

#include "config/settings.h"

Json plan_list_body(const FormValues& form)
{
    Json body = Json::object();
    body["cid"] = form.cid;
    body["email"] = form.email;
    body["email_key"] = "";
    body["ver"] = VERSION;
    return body;
}

Json run_start_body(const FormValues& form, const Json& planid)
{
    Json body = Json::object();
    body["cid"] = form.cid;
    body["email"] = form.email;
    body["email_key"] = "";
    body["planid"] = id_text(planid);
    body["file_path"] = "";
    return body;
}

Json plan_status_body(const FormValues& form, const Json& planid, PlanStatusChange change)
{
    Json body = Json::object();
    body["cid"] = form.cid;
    body["email"] = form.email;
    body["email_key"] = "";
    body["planid"] = planid;
    body["status"] = change == PlanStatusChange::Sold ? "8" : "0";
    body["file_url"] = "";
    return body;
}

Json send_record_body(const std::string& cid, const std::string& email, const Json& planid, const Json& channelid)
{
    Json body = Json::object();
    body["cid"] = cid;
    body["email"] = email;
    body["planid"] = planid;
    body["channelid"] = channelid;
    return body;
}
