#include "api/json_body.h"

#include <algorithm>
#include <vector>

#include "http/body_nesting.h"

namespace tavro {

namespace {

using nlohmann::json;

// Keeps the top-level members named in `keys` as the parser reports them, and
// steps over everything else without building it. A repeated key keeps its
// last value, as a parsed object would.
class WantedMembers : public nlohmann::json_sax<json> {
 public:
  explicit WantedMembers(std::initializer_list<std::string_view> keys) : keys_(keys) {}

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  // JSON text holds no binary values.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ == 0) isObject_ = true;
    if (depth_ == 1) value(json::object());
    return ++depth_ <= MOST_BODY_NESTING;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) wanted_ = std::find(keys_.begin(), keys_.end(), name) != keys_.end() ? std::optional(name) : std::nullopt;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // A body that is an array is no object: stop reading it here.
    if (depth_ == 0) return false;
    if (depth_ == 1) value(json::array());
    return ++depth_ <= MOST_BODY_NESTING;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // The members read, once the whole body was a JSON object.
  json members() && { return std::move(members_); }
  bool isObject() const { return isObject_; }

 private:
  // A value at the top (the body is no object) stops the parse; one inside a
  // member's array or object is stepped over.
  template <class Value>
  bool value(Value&& v) {
    if (depth_ == 0) return false;
    if (depth_ == 1 && wanted_) members_[*wanted_] = json(std::forward<Value>(v));
    return true;
  }

  std::vector<std::string_view> keys_;
  json members_ = json::object();
  std::optional<std::string> wanted_;  // the current top-level key, when asked for
  int depth_ = 0;
  bool isObject_ = false;
};

}  // namespace

std::optional<nlohmann::json> bodyObject(const Request& request, std::initializer_list<std::string_view> keys) {
  WantedMembers reader(keys);
  if (!json::sax_parse(request.body, &reader) || !reader.isObject()) return std::nullopt;
  return std::move(reader).members();
}

std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace tavro
