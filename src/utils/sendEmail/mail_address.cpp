#include "utils/sendEmail/mail_address.h"

#include <cstdio>
#include <string>

#include "utils/text.h"

std::string mail_domain(std::string_view address)
{
    // A quoted local part may itself hold an "@", so the last one separates the domain.
    const auto at = address.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(at + 1));
}

Status check_command_address(std::string_view address)
{
    if (address.size() > kMaxAddressLength) {
        return fail("邮箱地址无效：长 " + std::to_string(address.size()) + " 个字符，最多 " +
                    std::to_string(kMaxAddressLength) + " 个字符");
    }
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            return fail("邮箱地址无效：“" + escape_controls(address) + "”含有控制字符");
        }
        if (c == '<' || c == '>') {
            return fail("邮箱地址无效：“" + escape_controls(address) + "”含有“<”或“>”");
        }
    }
    return {};
}

Status check_header_address(std::string_view address)
{
    if (Status command = check_command_address(address); !command) return command;
    for (const char ch : address) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            return fail("邮箱地址无效：“" + std::string(address) + "”含有非英文字符，无法写入邮件");
        }
    }
    return {};
}
