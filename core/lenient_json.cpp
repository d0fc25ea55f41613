/*
 * Reads JSON text by recursive descent, in one pass with a shared cursor, and builds an
 * ordered_json tree. parse_json_lenient runs a Reader, whose document() calls value(); that picks
 * a branch by the first character and recurses through object() and array(). A false from any of
 * these ends the whole parse with nothing. A number that std::from_chars finds out of range goes
 * through decimal_literal_to_double to out_of_range_value, which settles between infinity and
 * zero.
 */
#include "core/lenient_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/json_object_builder.h"

namespace varnok {

namespace {

// A literal that does not fit a double: an infinity when it is too large, zero when too small.
double out_of_range_value(std::string_view tok) {
  // Called only after from_chars has found the literal outside the double range, so the sign of
  // the decimal exponent is enough to tell too large from too small. "1e400" has int_digits 1 and
  // magnitude 400, hence infinity; "0.001e-400" has leading_fraction_zeros 2 and magnitude -3 -
  // 400 = -403, hence zero.
  const bool negative = !tok.empty() && tok[0] == '-';
  std::size_t i = negative ? 1 : 0;
  long long magnitude = 0;  // decimal exponent of the leading significant digit
  long long int_digits = 0;
  bool seen_significant = false;
  long long leading_fraction_zeros = 0;
  for (; i < tok.size() && tok[i] >= '0' && tok[i] <= '9'; ++i) {
    if (tok[i] != '0' || seen_significant) {
      seen_significant = true;
      ++int_digits;
    }
  }
  if (i < tok.size() && tok[i] == '.') {
    for (++i; i < tok.size() && tok[i] >= '0' && tok[i] <= '9'; ++i) {
      if (!seen_significant) {
        if (tok[i] == '0') ++leading_fraction_zeros;
        else seen_significant = true;
      }
    }
  }
  long long exponent = 0;
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    ++i;
    bool neg_exp = false;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) neg_exp = tok[i++] == '-';
    for (; i < tok.size() && tok[i] >= '0' && tok[i] <= '9'; ++i) {
      // Once the cap is reached, further digits are consumed but not added, so the exponent stays
      // below 10^10 and cannot overflow.
      if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (tok[i] - '0');
    }
    if (neg_exp) exponent = -exponent;
  }
  magnitude = int_digits > 0 ? int_digits - 1 + exponent : -(leading_fraction_zeros + 1) + exponent;
  const double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  // Zero keeps the sign too: "-1e-400" gives -0.0.
  return negative ? -v : v;
}

// Each reading method expects pos_ on the first character of its item and on success leaves it
// just behind the last one. After a false, the cursor and the output may be half way through, so
// the caller must give up rather than try another reading. literal() and hex4() differ: they move
// pos_ only on success.
class Reader {
 public:
  Reader(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

  std::optional<ordered_json> document() {
    skip_ws();
    ordered_json v;
    if (!value(v, 0)) return std::nullopt;
    skip_ws();
    // Also refuses what a token left unread: "01" is read as 0 and stops here at the "1".
    if (pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  int max_depth_;
  // Members of the objects being read, one list per depth, reused from object to object (a deque:
  // growing it keeps the lists of the objects still open where they are).
  std::deque<std::vector<std::pair<std::string, ordered_json>>> scratch_;

  bool at_end() const { return pos_ >= s_.size(); }
  // The '\0' at the end matches no token, so callers can compare without a bounds check of their
  // own.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }

  void skip_ws() {
    while (!at_end()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool value(ordered_json& out, int depth) {
    if (at_end()) return false;
    switch (s_[pos_]) {
      // Depth counts the open containers: document() starts at 0 and each container adds 1, so
      // with a max_depth of 1 "[1]" is read and "[[1]]" refused. The limit also bounds the
      // recursion on the stack.
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string str;
        if (!string(str)) return false;
        out = std::move(str);
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = nullptr;
        return true;
      case 'N':
        if (!literal("NaN")) return false;
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
      case 'I':
        if (!literal("Infinity")) return false;
        out = std::numeric_limits<double>::infinity();
        return true;
      case '-':
        // Must be tried before number(), which would fail at the "I"; a mismatch leaves pos_ on
        // the sign for it.
        if (literal("-Infinity")) {
          out = -std::numeric_limits<double>::infinity();
          return true;
        }
        return number(out);
      default:
        if (s_[pos_] >= '0' && s_[pos_] <= '9') return number(out);
        return false;
    }
  }

  bool object(ordered_json& out, int depth) {
    if (depth > max_depth_) return false;
    ++pos_;  // '{'
    out = ordered_json::object();
    skip_ws();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    // The members are gathered first and then moved in at once: the object's own vector, whose
    // keys are const, copies every member each time it grows.
    if (scratch_.size() <= static_cast<std::size_t>(depth)) scratch_.resize(static_cast<std::size_t>(depth) + 1);
    // Objects nested in this one use lists at higher indexes, so the recursion through value()
    // below leaves these members alone.
    std::vector<std::pair<std::string, ordered_json>>& gathered = scratch_[static_cast<std::size_t>(depth)];
    gathered.clear();
    const auto finish = [&] {
      // Repeated keys only make this reservation larger than needed: {"a":1,"b":2,"a":3} reserves
      // three places and fills two, a = 3 and then b = 2.
      out.get_ref<ordered_json::object_t&>().reserve(gathered.size());
      JsonObjectBuilder members(out);
      // Like a Python dict: a repeated key keeps its first place and takes the last value.
      for (auto& [key, member] : gathered) members.slot(std::move(key)) = std::move(member);
      gathered.clear();
    };
    while (true) {
      skip_ws();
      // The loop comes back here after a comma, so a trailing one, as in {"a":1,}, is refused.
      if (peek() != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (peek() != ':') return false;
      ++pos_;
      skip_ws();
      ordered_json member;
      if (!value(member, depth)) return false;
      gathered.emplace_back(std::move(key), std::move(member));
      skip_ws();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        finish();
        return true;
      }
      return false;
    }
  }

  bool array(ordered_json& out, int depth) {
    if (depth > max_depth_) return false;
    ++pos_;  // '['
    out = ordered_json::array();
    skip_ws();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_ws();
      ordered_json element;
      if (!value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_ws();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return false;
    }
  }

  static void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(char32_t& out) {
    if (pos_ + 4 > s_.size()) return false;
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_ + i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
      else return false;
    }
    pos_ += 4;
    out = v;
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (at_end()) return false;
      // Unsigned, because where char is signed the bytes of non-ASCII UTF-8 would be negative and
      // fail the control character test below.
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Control characters must be escaped (Python's strict mode).
      if (c < 0x20) return false;
      if (c != '\\') {
        // Plain text up to the next quote, escape or control character goes over at once.
        std::size_t end = pos_ + 1;
        while (end < s_.size()) {
          const unsigned char d = static_cast<unsigned char>(s_[end]);
          if (d == '"' || d == '\\' || d < 0x20) break;
          ++end;
        }
        out.append(s_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      ++pos_;
      if (at_end()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            const std::size_t save = pos_;
            pos_ += 2;
            char32_t low = 0;
            if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;  // the next escape is read on its own
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  bool number(ordered_json& out) {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return false;
    }
    bool is_float = false;
    // The point is taken only with a digit behind it. In "1." it stays unread, and the caller then
    // refuses it as neither a comma, a closing bracket nor the end.
    if (peek() == '.' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9') {
      is_float = true;
      ++pos_;
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      // Looks ahead with p so that pos_ moves only when the exponent has a digit; "1e+" leaves the
      // "e" unread.
      std::size_t p = pos_ + 1;
      if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
      if (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') {
        is_float = true;
        pos_ = p;
        while (peek() >= '0' && peek() <= '9') ++pos_;
      }
    }
    const std::string_view tok = s_.substr(start, pos_ - start);
    const char* b = tok.data();
    const char* e = tok.data() + tok.size();
    // A fraction or exponent makes a double even of a whole value, so "1e2" is 100.0, not the
    // integer 100.
    if (!is_float) {
      std::int64_t i = 0;
      auto r = std::from_chars(b, e, i);
      if (r.ec == std::errc() && r.ptr == e) {
        out = i;
        return true;
      }
      // Takes 9223372036854775808 up to 18446744073709551615. The unsigned from_chars accepts no
      // minus sign, so a negative integer below the 64-bit range falls through to double.
      std::uint64_t u = 0;
      r = std::from_chars(b, e, u);
      if (r.ec == std::errc() && r.ptr == e) {
        out = u;
        return true;
      }
    }
    double d = 0.0;
    const auto r = std::from_chars(b, e, d);
    // An integer of several hundred digits can end here as well and becomes an infinity.
    if (r.ec == std::errc::result_out_of_range) {
      d = decimal_literal_to_double(tok);
    } else if (r.ec != std::errc() || r.ptr != e) {
      return false;
    }
    out = d;
    return true;
  }

};

}  // namespace

double decimal_literal_to_double(std::string_view literal) {
  std::string_view body = literal;
  // std::from_chars accepts a minus sign but no plus sign.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  double d = 0.0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), d);
  if (r.ec == std::errc::result_out_of_range) return out_of_range_value(body);
  // Only text that does not start with a number gets here; characters behind a number are ignored,
  // hence the check asked of the caller.
  if (r.ec != std::errc()) return std::numeric_limits<double>::quiet_NaN();
  return d;
}

std::optional<ordered_json> parse_json_lenient(std::string_view text, int max_depth) {
  try {
    // Malformed text comes back as false, not as an exception; the catch is for what the library
    // throws, such as std::bad_alloc.
    return Reader(text, max_depth).document();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace varnok
