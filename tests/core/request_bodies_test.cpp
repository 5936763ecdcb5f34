/*
 * Compares the JSON bodies built for the service's requests with their exact text, so that member
 * order, number or text types and the blank email_key are checked at once.
 */
#include <gtest/gtest.h>

#include "api/tougao_api/service/request_bodies.h"

namespace {

// The code is not empty here, so the blank email_key in the expected bodies shows that it was
// dropped, not that it was missing.
const FormValues kForm{"123456789012", "author@qq.com", "AUTH-CODE-IN-FORM"};

}  // namespace

TEST(RequestBodies, MembersInOrderWithTheirJsonTypesAndNoAuthorizationCode)
{
    struct Case {
        const char* what;
        Json body;
        std::string expected;
    };
    // The plan id is treated differently by request: a run start turns 57 into "57", so its two
    // cases expect the same body, while a sold status and a send record pass the id on with the
    // type it came in.
    const Case cases[] = {
        {"plan list", plan_list_body(kForm),
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","ver":108})"},
        {"run start, id given as a number", run_start_body(kForm, 57),
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"57","file_path":""})"},
        {"run start, id given as text", run_start_body(kForm, "57"),
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"57","file_path":""})"},
        {"pause from the table", plan_status_body(kForm, "57", PlanStatusChange::Pause),
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"57","status":"0","file_url":""})"},
        {"sold, id as received", plan_status_body(kForm, 57, PlanStatusChange::Sold),
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":57,"status":"8","file_url":""})"},
        {"send record", send_record_body("123456789012", "author@qq.com", 57, 9001),
         R"({"cid":"123456789012","email":"author@qq.com","planid":57,"channelid":9001})"},
        {"send record, ids as text", send_record_body("123456789012", "author@qq.com", "57", "9001"),
         R"({"cid":"123456789012","email":"author@qq.com","planid":"57","channelid":"9001"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.body.dump(), c.expected) << c.what;
    }
}
