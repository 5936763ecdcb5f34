// Bytes of mail text turned into UTF-8: a named character set, the two
// transfer encodings, and RFC 2047 encoded words in header values.
#pragma once

#include <string>
#include <string_view>

// `bytes` in the character set `charset` (any case), as UTF-8. gb2312, gbk
// and their aliases are read as GB18030, which holds both; an empty or
// unknown name reads UTF-8, and bytes that are not valid UTF-8 then as
// GB18030, the other set Chinese mail comes in. What cannot be decoded
// becomes U+FFFD, so the answer is always valid UTF-8.
std::string decode_charset(std::string_view bytes, std::string_view charset);

// Base64 as mail carries it: line breaks and other stray bytes skipped,
// ending at the first "=".
std::string decode_base64_text(std::string_view text);

// Quoted-printable: "=XX" becomes its byte, "=" at a line's end joins the
// lines, a "=" not followed by two hexadecimal digits stays as it is.
std::string decode_quoted_printable(std::string_view text);

// A body part's bytes after its Content-Transfer-Encoding (any case):
// base64 and quoted-printable decoded, anything else as it is.
std::string decode_transfer_encoding(std::string_view bytes, std::string_view encoding);

// An unfolded header value as UTF-8: encoded words (B and Q, any charset
// decode_charset reads) decoded, the blanks between two adjacent encoded
// words dropped, and raw 8-bit text read as UTF-8 or else GB18030.
std::string decode_header_text(std::string_view value);
