#pragma once
// Builds a visitor for std::visit from a set of lambdas, one per variant case.

namespace orbatest {

template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

} // namespace orbatest
