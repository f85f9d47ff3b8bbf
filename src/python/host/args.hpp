#pragma once
// The argument matcher: one parameter table per method. The table gives the
// names in signature order and the default as shown in the text signature
// (nullptr for a required parameter); the docstring's signature line is
// rendered from it.
//
//   constexpr Param kHead[] = {{"n", "5"}};
//   PyResult<Ref> head(Obj<FrameState>& self, const Args& a) {
//     int64_t n = TRY(a.i64(0, 5));
//     ...
//   }
//   // in the class's block:  b.method<head, kHead>("head", "Return the first n rows.");
//   // -> __text_signature__ "($self, n=5)"
//
// Positional values and keywords are matched to the table first (too many
// positionals, an unknown or repeated keyword, a missing required parameter
// are TypeErrors naming the function). Converters are then called in
// signature order, and the first that fails names its parameter:
// `argument 'n': expected int, got str`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "python/host/error.hpp"

namespace tarvo::python::host {

struct Param {
  const char* name;
  const char* dflt = nullptr;  // default as written in the signature; nullptr = required
};

inline constexpr size_t kMaxParams = 16;

class Args {
 public:
  // Matches a fast call against the table (after which this holds the values). `fname` names the callable in messages.
  // `interned` (optional) caches the parameter names as interned str, so the
  // usual keyword, itself interned by the compiler, matches by pointer.
  PyResult<void> match(const char* fname, std::span<const Param> params, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, PyObject** interned = nullptr);
  // The same for a tuple-and-dict call (constructors).
  PyResult<void> match_call(const char* fname, std::span<const Param> params, PyObject* args, PyObject* kwargs);

  // The common case, inline: positional values only, every required one given.
  // Returns false when the full matcher must run.
  bool match_positional(std::span<const Param> params, PyObject* const* args, Py_ssize_t nargs) {
    const auto np = static_cast<Py_ssize_t>(params.size());
    if (nargs > np) return false;
    params_ = params;
    for (Py_ssize_t i = 0; i < nargs; ++i) values_[i] = args[i];
    for (Py_ssize_t i = nargs; i < np; ++i) {
      if (!params[i].dflt) return false;
      values_[i] = nullptr;
    }
    return true;
  }

  size_t size() const { return params_.size(); }
  std::string_view name(size_t i) const { return params_[i].name; }

  // The raw argument (borrowed), nullptr when not given.
  PyObject* operator[](size_t i) const { return values_[i]; }
  // Given and not None.
  bool given(size_t i) const { return values_[i] && values_[i] != Py_None; }

  // Converters. A parameter that was not given takes `dflt`; the `opt_` forms
  // give nullopt for a missing parameter or None.
  PyResult<PyObject*> obj(size_t i) const;
  PyResult<std::string_view> str(size_t i) const;  // valid while the argument lives
  PyResult<std::optional<std::string_view>> opt_str(size_t i) const;
  PyResult<int64_t> i64(size_t i) const;
  PyResult<int64_t> i64(size_t i, int64_t dflt) const;
  PyResult<std::optional<int64_t>> opt_i64(size_t i) const;
  PyResult<double> f64(size_t i) const;
  PyResult<double> f64(size_t i, double dflt) const;
  PyResult<std::optional<double>> opt_f64(size_t i) const;
  PyResult<bool> boolean(size_t i) const;  // True/False or numpy.bool_ only
  PyResult<bool> boolean(size_t i, bool dflt) const;

  // For converters written elsewhere: `argument '{p}': expected {what}, got {type}`.
  std::unexpected<PyErr> type_error(size_t i, std::string_view what) const;

 private:
  PyResult<void> place(const char* fname, PyObject* kw, PyObject* value, PyObject* const* interned);
  PyResult<void> check_required(const char* fname) const;

  std::span<const Param> params_;
  std::array<PyObject*, kMaxParams> values_;  // the first size() are set
};

// Converters usable on any object, failing with the same wording for `pname`.
PyResult<std::string_view> to_str(PyObject* o, std::string_view pname);
PyResult<int64_t> to_i64(PyObject* o, std::string_view pname);
PyResult<double> to_f64(PyObject* o, std::string_view pname);
PyResult<bool> to_bool(PyObject* o, std::string_view pname);
std::unexpected<PyErr> arg_type_error(std::string_view pname, std::string_view what, PyObject* got);

// "name($self, a, b=None)\n--\n\n" + doc. `self_text` is "$self" for instance
// methods and empty for static methods and module functions.
std::string render_doc(std::string_view name, std::string_view self_text, std::span<const Param> params,
                       std::string_view doc);

}  // namespace tarvo::python::host
