#pragma once
// One visitor from several lambdas, for std::visit over the core's variants:
//
//   std::visit(overloaded{[](const Column::Str& s) { ... }, [](const auto& c) { ... }}, column.data);

namespace tarvo::core {

template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace tarvo::core
