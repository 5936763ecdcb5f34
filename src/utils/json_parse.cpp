#include "utils/json_parse.h"

#include <stdexcept>

namespace {

struct TooDeep : std::runtime_error {
    TooDeep() : std::runtime_error("数组和对象的嵌套超过了 " + std::to_string(kMaxJsonDepth) + " 层") {}
};

// Builds the value as the plain reader does, and refuses an array or object
// that opens below kMaxJsonDepth others. (The reader's own hook for this,
// its parser callback, looks through a container's elements again each time
// one of them ends: a list of ten thousand records took a hundred million
// steps to read.)
class BoundedDom : public nlohmann::json_sax<Json> {
public:
    explicit BoundedDom(Json& root) : dom_(root) {}

    bool null() override { return dom_.null(); }
    bool boolean(bool value) override { return dom_.boolean(value); }
    bool number_integer(number_integer_t value) override { return dom_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return dom_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override { return dom_.number_float(value, text); }
    bool string(string_t& value) override { return dom_.string(value); }
    bool binary(binary_t& value) override { return dom_.binary(value); }
    bool key(string_t& value) override { return dom_.key(value); }
    bool start_object(std::size_t elements) override
    {
        open();
        return dom_.start_object(elements);
    }
    bool end_object() override
    {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t elements) override
    {
        open();
        return dom_.start_array(elements);
    }
    bool end_array() override
    {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error) override
    {
        return dom_.parse_error(position, last_token, error);
    }

private:
    // `depth_` counts the containers already open, so the outermost array
    // or object opens at depth 0.
    void open()
    {
        if (depth_ >= kMaxJsonDepth) throw TooDeep();
        ++depth_;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int depth_ = 0;
};

}  // namespace

Result<Json> parse_json(std::string_view text)
{
    // The JSON reader stops at a NUL byte as at the end of the text, so
    // "[1]\0[2]" would read as [1]. JSON has no raw NUL anywhere: bytes that
    // hold one are damaged (a crash can leave a run of them in a file).
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return fail("第 " + std::to_string(nul) + " 字节是空字符");
    }
    try {
        Json value;
        BoundedDom dom(value);
        Json::sax_parse(text, &dom);
        return value;
    } catch (const nlohmann::json::parse_error& e) {
        // The reader's own text is English; the author may read this one.
        return fail("格式错误（第 " + std::to_string(e.byte) + " 字节）");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
