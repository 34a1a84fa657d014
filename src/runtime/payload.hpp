#pragma once
// The payload a failure ("panic") carries: an owned text, a static text, or any other value.

#include <any>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orbatest::runtime {

// A value of a type other than text; keeps the type's readable name for reports.
struct OtherValue {
    std::string type_name;  // demangled
    std::exception_ptr ptr; // the original object, when it came from a throw
    std::any value;         // the value, when raised through panic_any
};

// What a panic carries.
class Payload {
public:
    using Variant = std::variant<std::string, const char*, OtherValue>;

    Payload() : v_(std::string()) {}
    explicit Payload(std::string owned) : v_(std::move(owned)) {}
    explicit Payload(const char* static_text) : v_(static_text) {}
    explicit Payload(OtherValue other) : v_(std::move(other)) {}

    const std::string* as_owned_text() const { return std::get_if<std::string>(&v_); }
    const char* const* as_static_text() const { return std::get_if<const char*>(&v_); }
    const OtherValue* as_other() const { return std::get_if<OtherValue>(&v_); }

    // The text of an owned or static text payload (owned tested first); nothing otherwise.
    std::optional<std::string_view> text() const;
    // A readable name of the payload's type ("std::string", "const char*", or the demangled
    // name of the other value's type).
    std::string type_name() const;

private:
    Variant v_;
};

// Demangles a type name from std::type_info::name(); returns it unchanged if that fails.
std::string demangle(const char* mangled);

} // namespace orbatest::runtime
