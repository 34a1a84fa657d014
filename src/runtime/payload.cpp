/*
 * Reads a Payload as text or as a type name, depending on which alternative its variant holds.
 */
#include "runtime/payload.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace orbatest::runtime {

std::optional<std::string_view> Payload::text() const {
    // The view borrows from the payload and must not outlive it.
    if (auto* owned = std::get_if<std::string>(&v_)) return std::string_view(*owned);
    if (auto* st = std::get_if<const char*>(&v_)) {
        // A null static text reads as empty text, not as a missing one.
        return *st ? std::string_view(*st) : std::string_view();
    }
    return std::nullopt;
}

std::string Payload::type_name() const {
    if (std::holds_alternative<std::string>(v_)) return "std::string";
    if (std::holds_alternative<const char*>(v_)) return "const char*";
    return std::get<OtherValue>(v_).type_name;
}

std::string demangle(const char* mangled) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free.
    std::unique_ptr<char, decltype(&std::free)> out(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    if (status == 0 && out) return out.get();
    return mangled;
}

} // namespace orbatest::runtime
