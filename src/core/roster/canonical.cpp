#include "core/roster/canonical.hpp"
#include "core/base/json.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kx {

std::string format_double(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Shortest round-trip digits in scientific form: "-d.ddde+XX".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool neg = !sci.empty() && sci[0] == '-';
    if (neg) sci.erase(0, 1);
    size_t epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    int exp10 = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Position of the decimal point relative to the digit string.
    int decpt = exp10 + 1;
    std::string out = neg ? "-" : "";
    if (digits == "0") return out + "0.0";
    if (decpt <= -4 || decpt > 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        int e = decpt - 1;
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
        return out + eb;
    }
    if (decpt <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out += digits;
    } else if (static_cast<size_t>(decpt) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(decpt) - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(decpt));
        out += '.';
        out.append(digits, static_cast<size_t>(decpt), std::string::npos);
    }
    return out;
}

namespace {

void write_string(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

template <class J>
void write_value(std::string& out, const J& v) {
    switch (v.type()) {
        case J::value_t::null:
        case J::value_t::discarded:
            out += "null";
            break;
        case J::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            break;
        case J::value_t::number_integer:
            out += std::to_string(v.template get<long long>());
            break;
        case J::value_t::number_unsigned:
            out += std::to_string(v.template get<unsigned long long>());
            break;
        case J::value_t::number_float:
            out += format_double(v.template get<double>());
            break;
        case J::value_t::string:
            write_string(out, v.template get_ref<const std::string&>());
            break;
        case J::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                write_value(out, e);
            }
            out += ']';
            break;
        }
        case J::value_t::object: {
            // UTF-8 byte order is code-point order.
            std::vector<const typename J::object_t::value_type*> members;
            members.reserve(v.size());
            for (const auto& kv : v.template get_ref<const typename J::object_t&>()) members.push_back(&kv);
            std::sort(members.begin(), members.end(),
                      [](const auto* a, const auto* b) { return a->first < b->first; });
            out += '{';
            bool first = true;
            for (const auto* kv : members) {
                if (!first) out += ',';
                first = false;
                write_string(out, kv->first);
                out += ':';
                write_value(out, kv->second);
            }
            out += '}';
            break;
        }
        case J::value_t::binary:
            out += "null";
            break;
    }
}

}  // namespace

std::string canonical_json(const Config& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::string canonical_json(const json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string pushprep_hash(const Config& payload) { return sha256_hex(canonical_json(payload)); }

}  // namespace kx
