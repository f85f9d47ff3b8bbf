#pragma once
// Signatures: each parameter is written once, with its name, its C++ type and
// its default; the trampolines (class.hpp) match the call against it, convert
// each argument in signature order and call a typed function. The docstring's
// text signature is rendered from the same entries.
//
//   constexpr Sig kHead{"head", Borrow::Shared, Arg<int64_t>{"n", 5}};   // head($self, n=5)
//   PyResult<Ref> head(FrameObj& self, int64_t n);
//
// Parameter types and what they accept (the first failing argument names
// itself: `argument 'n': expected int, got str`):
//   PyObject*                     any object, borrowed for the call; always required
//   std::string_view              str (valid while the argument lives)
//   int64_t                       int or an object with __index__, never a float
//   double                        float or an object with __float__ / __index__
//   bool                          True, False or numpy.bool_
//   std::optional<T>              None or missing -> nullopt; default None, shown "None"
//   a type of your own            see Convert below
// A default is given as a C++ value (`Arg<double>{"b", 2.0}` shows "b=2.0",
// `Arg<std::string_view>{"keep", "first"}` shows `keep="first"`); an entry
// without one is required. `.shown("...")` replaces the rendered default,
// `.keyword_only()` / `.positional_only()` give Python's `*` and `/` forms.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "python/host/error.hpp"

namespace tarvo::python::host {

// Which borrow of the receiver a method holds for the whole call.
enum class Borrow : uint8_t { None, Shared, Exclusive };

// Python's parameter kinds: positional-or-keyword, positional-only (before
// `/`), keyword-only (after `*`).
enum class Kind : uint8_t { Normal, PositionalOnly, KeywordOnly };

// ---- converters -------------------------------------------------------------

// Usable on any object (list items, tuple fields), failing with the
// parameter's wording for `pname`.
PyResult<std::string_view> to_str(PyObject* o, std::string_view pname);
PyResult<int64_t> to_i64(PyObject* o, std::string_view pname);
// An int that fits 32 bits; OverflowError past them.
PyResult<int32_t> to_i32(PyObject* o, std::string_view pname);
PyResult<double> to_f64(PyObject* o, std::string_view pname);
PyResult<bool> to_bool(PyObject* o, std::string_view pname);
// Lenient readers for values that may be of several kinds: none (the Python
// error discarded) when `o` does not convert. The integer reader goes through
// __index__ and gives none past 64 bits; the float reader through __float__.
std::optional<int64_t> int64_or_none(PyObject* o);
std::optional<double> float_or_none(PyObject* o);
// The integer reader refusing floats and objects with no integer protocol.
std::optional<int64_t> strict_int64_or_none(PyObject* o);
// The float reader refusing objects with neither __float__ nor __index__.
std::optional<double> number_or_none(PyObject* o);
// `argument '{pname}': expected {what}, got {type}` (TypeError).
std::unexpected<PyErr> arg_type_error(std::string_view pname, std::string_view what, PyObject* got);

// How a parameter of type T is converted and how its default is shown. A type
// of your own needs no specialisation: give it
//   static PyResult<T> from_py(PyObject* o, std::string_view pname);
// and, if a parameter of it may have a default,
//   static std::string py_text(const T& value);   // the default as Python source
// Such a type must be usable in a constexpr table (a literal type).
template <class T>
struct Convert {
  static PyResult<T> from_py(PyObject* o, std::string_view pname) { return T::from_py(o, pname); }
  static std::string text(const T& v)
    requires requires { T::py_text(v); }
  {
    return T::py_text(v);
  }
};
template <>
struct Convert<PyObject*> {
  static PyResult<PyObject*> from_py(PyObject* o, std::string_view) { return o; }
};
template <>
struct Convert<std::string_view> {
  static PyResult<std::string_view> from_py(PyObject* o, std::string_view p) { return to_str(o, p); }
  static std::string text(std::string_view v);
};
template <>
struct Convert<int64_t> {
  static PyResult<int64_t> from_py(PyObject* o, std::string_view p) { return to_i64(o, p); }
  static std::string text(int64_t v);
};
template <>
struct Convert<int32_t> {
  static PyResult<int32_t> from_py(PyObject* o, std::string_view p) { return to_i32(o, p); }
  static std::string text(int32_t v) { return Convert<int64_t>::text(v); }
};
template <>
struct Convert<double> {
  static PyResult<double> from_py(PyObject* o, std::string_view p) { return to_f64(o, p); }
  static std::string text(double v);
};
template <>
struct Convert<bool> {
  static PyResult<bool> from_py(PyObject* o, std::string_view p) { return to_bool(o, p); }
  static std::string text(bool v) { return v ? "True" : "False"; }
};
template <class T>
struct Convert<std::optional<T>> {
  static PyResult<std::optional<T>> from_py(PyObject* o, std::string_view p) {
    if (o == Py_None) return std::nullopt;
    // Unwrapped by hand: expected<bool> does not convert to expected<optional<bool>>.
    PyResult<T> v = Convert<T>::from_py(o, p);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional<T>(std::move(*v));
  }
  static std::string text(const std::optional<T>&) { return "None"; }
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
concept Shown = requires(const T& v) {
  { Convert<T>::text(v) } -> std::convertible_to<std::string>;
};

// ---- parameter entries and signatures -----------------------------------------

template <class T>
struct Arg {
  using type = T;
  static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "parameters are values: Arg<std::string_view>, not a reference");

  const char* name;
  T value{};                   // the default, when has_default
  bool has_default = false;    // optional<T> parameters always default to None
  Kind kind = Kind::Normal;
  const char* shown_text = nullptr;

  constexpr Arg(const char* n) : name(n), has_default(is_optional<T>) {}
  constexpr Arg(const char* n, T dflt)
    requires(!std::is_same_v<T, PyObject*> && !is_optional<T>)
      : name(n), value(dflt), has_default(true) {}

  constexpr Arg keyword_only() const { return with_kind(Kind::KeywordOnly); }
  constexpr Arg positional_only() const { return with_kind(Kind::PositionalOnly); }
  // The default as the signature shows it, when its value has no literal ("...").
  constexpr Arg shown(const char* text) const {
    Arg a = *this;
    a.shown_text = text;
    return a;
  }

 private:
  constexpr Arg with_kind(Kind k) const {
    Arg a = *this;
    a.kind = k;
    return a;
  }
};

// What the matcher needs of each parameter.
struct ParamInfo {
  const char* name;
  Kind kind;
  bool required;
};

// A callable's name, the receiver borrow it holds (methods only) and its
// parameters in order. Zero parameters make a METH_NOARGS method.
template <class... T>
struct Sig {
  const char* name;
  Borrow borrow;
  std::tuple<Arg<T>...> args;

  constexpr Sig(const char* n, Borrow b, Arg<T>... a) : name(n), borrow(b), args(a...) {}
  constexpr Sig(const char* n, Arg<T>... a) : name(n), borrow(Borrow::None), args(a...) {}

  static constexpr size_t size = sizeof...(T);

  constexpr std::array<ParamInfo, sizeof...(T)> info() const {
    return std::apply(
        [](const auto&... a) {
          return std::array<ParamInfo, sizeof...(T)>{ParamInfo{a.name, a.kind, !a.has_default}...};
        },
        args);
  }
  // Parameters that may be passed by position, and how many of them lead
  // without a default.
  constexpr size_t positional() const {
    size_t n = 0;
    for (const auto& p : info()) n += p.kind != Kind::KeywordOnly;
    return n;
  }
  constexpr size_t required_positional() const {
    size_t n = 0;
    for (const auto& p : info()) {
      if (p.kind == Kind::KeywordOnly || !p.required) break;
      ++n;
    }
    return n;
  }
  constexpr bool any_required_keyword() const {
    for (const auto& p : info())
      if (p.kind == Kind::KeywordOnly && p.required) return true;
    return false;
  }
  // Python's own rules: kinds in the order `/`, normal, `*`; among the
  // positional parameters no required one after a default.
  constexpr bool well_formed() const {
    Kind last = Kind::PositionalOnly;
    bool seen_default = false;
    auto rank = [](Kind k) { return k == Kind::PositionalOnly ? 0 : k == Kind::Normal ? 1 : 2; };
    for (const auto& p : info()) {
      if (rank(p.kind) < rank(last)) return false;
      last = p.kind;
      if (p.kind == Kind::KeywordOnly) continue;
      if (!p.required) seen_default = true;
      else if (seen_default) return false;
    }
    return true;
  }
  constexpr bool shows_defaults() const {
    return std::apply([](const auto&... a) { return (shows(a) && ...); }, args);
  }

 private:
  template <class U>
  static constexpr bool shows(const Arg<U>& a) {
    return !a.has_default || a.shown_text || Shown<U>;
  }
};

// ---- matching ---------------------------------------------------------------------

struct SigInfo {
  const char* fname;  // the callable's name in messages
  std::span<const ParamInfo> params;
  size_t positional;  // how many may be passed by position
};

// Places a fast call's arguments in `out` (one slot per parameter, nullptr
// where not given): too many positionals, an unknown or repeated keyword and
// a missing required parameter are TypeErrors naming the function.
// `interned` caches the parameter names as interned str, so the usual
// keyword, itself interned, matches by pointer.
PyResult<void> match_fast(const SigInfo& sig, PyObject** out, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, PyObject** interned);
// The same for a tuple-and-dict call (constructors).
PyResult<void> match_call(const SigInfo& sig, PyObject** out, PyObject* args, PyObject* kwargs);

// ---- rendering --------------------------------------------------------------------

// "name($self, a, b=None)\n--\n\n" + doc. `self_text` is "$self" for
// instance methods and empty for static methods, functions and constructors.
struct ShownParam {
  std::string_view name;
  Kind kind;
  std::optional<std::string> dflt;  // as shown; nullopt for a required parameter
};
std::string render_doc(std::string_view name, std::string_view self_text, std::span<const ShownParam> params,
                       std::string_view doc);

template <const auto& S>
std::string render(std::string_view self_text, std::string_view doc) {
  std::array<ShownParam, std::remove_cvref_t<decltype(S)>::size> shown;
  size_t i = 0;
  std::apply(
      [&](const auto&... a) {
        auto one = [&](const auto& arg) {
          using U = typename std::remove_cvref_t<decltype(arg)>::type;
          ShownParam p{arg.name, arg.kind, std::nullopt};
          if (arg.shown_text) p.dflt = std::string(arg.shown_text);
          else if constexpr (Shown<U>) {
            if (arg.has_default) p.dflt = Convert<U>::text(arg.value);
          }
          shown[i++] = std::move(p);
        };
        (one(a), ...);
        (void)one;
      },
      S.args);
  return render_doc(S.name, self_text, shown, doc);
}

}  // namespace tarvo::python::host
