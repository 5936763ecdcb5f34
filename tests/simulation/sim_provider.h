// The mail provider, QQ Mail or 163 Mail, at the byte level: one session a
// stream under the real SmtpClient. Each session may carry one fault at one
// stage; the replies are those of the providers' own table. What it accepts
// it stores in the world: the truth the checker reads.
#pragma once

#include <memory>

#include "sim_world.h"
#include "utils/sendEmail/smtp_transport.h"

std::unique_ptr<SmtpTransport> make_provider_session(World& world);
