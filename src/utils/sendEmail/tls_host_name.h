// Whether the mail server's certificate was issued for the host the program
// connects to, by the rules of RFC 6125 as libcurl applies them to the
// service: the subjectAltName entries decide whenever there is one of DNS
// or IP type; the subject's common name only when there is none. Qt's own
// check also accepts the common name beside such entries.
#pragma once

#include <string>
#include <vector>

struct CertificateNames {
    std::vector<std::string> dns_names;     // subjectAltName dNSName entries
    std::vector<std::string> ip_addresses;  // subjectAltName iPAddress entries, as text
    std::vector<std::string> common_names;  // the subject's CN values, in order
};

// `host` is a DNS name or an IP address literal. A DNS name matches a DNS
// entry equal to it (ASCII letter case and one final dot aside) or one whose
// whole leftmost label is "*", standing for exactly one label, with at least
// two labels after it. An address matches an IP entry of the same address;
// DNS entries never match an address, nor IP entries a name. With no entry
// of either type, the last common name is matched by the same rules.
bool certificate_names_match(const std::string& host, const CertificateNames& names);
