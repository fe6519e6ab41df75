/*
 * Implements the shared truth, text and whole-number readings once, as templates, so json and the
 * order-keeping Config follow the same rules. truthy decides emptiness for each JSON type. text
 * builds on it and returns "" for anything that does not count as true. whole converts booleans,
 * numbers and decimal texts, sending floats through from_double. field looks members up with find,
 * so a missing key neither throws nor inserts.
 */
#include "core/base/values.hpp"
#include "core/base/json.hpp"

#include <cctype>
#include <cmath>
#include <limits>

namespace kx {

namespace {

template <class J>
bool truthy(const J& v) {
    switch (v.type()) {
        case J::value_t::null:
        // A discarded value, left by a parser callback, counts as false like null.
        case J::value_t::discarded:
            return false;
        case J::value_t::boolean:
            return v.template get<bool>();
        case J::value_t::number_integer:
            return v.template get<long long>() != 0;
        case J::value_t::number_unsigned:
            return v.template get<unsigned long long>() != 0;
        case J::value_t::number_float:
            return v.template get<double>() != 0.0;
        case J::value_t::string:
            return !v.template get_ref<const std::string&>().empty();
        case J::value_t::array:
        case J::value_t::object:
        case J::value_t::binary:
            return !v.empty();
    }
    return false;
}

template <class J>
std::string text(const J& v) {
    if (!truthy(v)) return "";
    if (v.is_string()) return v.template get<std::string>();
    // Other values are dumped compact (indent -1) with non-ASCII left as is and invalid UTF-8
    // replaced instead of throwing; 12 gives 12, [1] gives [1].
    return v.dump(-1, ' ', false, J::error_handler_t::replace);
}

std::optional<long long> from_double(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    d = std::trunc(d);
    // These bounds lie inside long long's range of about ±9.22e18, so the cast cannot overflow;
    // 3.9 gives 3 and -3.9 gives -3 after trunc.
    if (d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<long long>(d);
}

template <class J>
std::optional<long long> whole(const J& v) {
    switch (v.type()) {
        case J::value_t::boolean:
            return v.template get<bool>() ? 1 : 0;
        case J::value_t::number_integer:
            return v.template get<long long>();
        case J::value_t::number_unsigned: {
            auto u = v.template get<unsigned long long>();
            if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
                return std::nullopt;
            return static_cast<long long>(u);
        }
        case J::value_t::number_float:
            return from_double(v.template get<double>());
        case J::value_t::string: {
            const auto& s = v.template get_ref<const std::string&>();
            size_t b = 0, e = s.size();
            while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
            while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
            // Only ASCII blanks are trimmed, and a text of blanks alone gives nullopt.
            if (b == e) return std::nullopt;
            size_t i = b;
            bool neg = false;
            if (s[i] == '+' || s[i] == '-') {
                neg = s[i] == '-';
                ++i;
            }
            if (i == e) return std::nullopt;
            long long out = 0;
            for (; i < e; ++i) {
                if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
                int d = s[i] - '0';
                // Stops before out * 10 + d would pass the long long maximum. Example: " -42 "
                // trims to -42, sets neg, builds 42 and returns -42; "+" and "4.0" both give
                // nullopt.
                if (out > (std::numeric_limits<long long>::max() - d) / 10) return std::nullopt;
                out = out * 10 + d;
            }
            return neg ? -out : out;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

bool counts_as_true(const json& v) { return truthy(v); }
bool counts_as_true(const Config& v) { return truthy(v); }
std::string text_of(const json& v) { return text(v); }
std::string text_of(const Config& v) { return text(v); }
std::optional<long long> whole_number(const json& v) { return whole(v); }
std::optional<long long> whole_number(const Config& v) { return whole(v); }

const Config& field(const Config& obj, const std::string& key) {
    // A function-local static null lets a missing key be returned by reference, valid for the rest
    // of the run.
    static const Config null_value;
    if (!obj.is_object()) return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

const json& field(const json& obj, const std::string& key) {
    static const json null_value;
    if (!obj.is_object()) return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

}  // namespace kx
