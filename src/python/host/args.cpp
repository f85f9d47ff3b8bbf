/*
 * Matches the arguments of a Python call to a signature, converts Python objects to C++ values and
 * renders signatures as docstring text. Matching fills a caller's array with one borrowed pointer
 * per parameter: positional arguments first, then keywords, then a check for missing required
 * ones, with null meaning "not given" throughout. The strict converters return an error, while the
 * lenient readers clear the Python error and return nullopt.
 */
#include "python/host/args.hpp"

#include <cmath>
#include <cstring>

namespace tarvo::python::host {
namespace {

// Gives an empty view, with the Python error cleared, when the str cannot be encoded (a lone
// surrogate, for example), so the caller can raise its own message. The view points into the str
// and lives no longer than it.
std::string_view utf8(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (!p) {
    PyErr_Clear();
    return {};
  }
  return {p, static_cast<size_t>(n)};
}

}  // namespace

std::unexpected<PyErr> arg_type_error(std::string_view pname, std::string_view what, PyObject* got) {
  return err(Exc::TypeError, "argument '{}': expected {}, got {}", pname, what, type_name(got));
}

namespace {

// Tries pointer identity first, then text, because an equal keyword built at run time need not be
// the interned object. Returns -1 when no name matches.
Py_ssize_t param_index(const SigInfo& sig, PyObject* kw, PyObject* const* interned) {
  if (interned) {
    for (size_t p = 0; p < sig.params.size(); ++p)
      if (interned[p] == kw) return static_cast<Py_ssize_t>(p);
  }
  std::string_view key = utf8(kw);
  for (size_t p = 0; p < sig.params.size(); ++p)
    if (key == sig.params[p].name) return static_cast<Py_ssize_t>(p);
  return -1;
}

PyResult<void> place(const SigInfo& sig, PyObject** out, PyObject* kw, PyObject* value, PyObject* const* interned) {
  if (!PyUnicode_Check(kw)) return err(Exc::TypeError, "{}() keywords must be strings", sig.fname);
  Py_ssize_t at = param_index(sig, kw, interned);
  // The test for -1 must come first, as it guards the index. A positional-only parameter passed by
  // name is treated like an unknown keyword.
  if (at < 0 || sig.params[at].kind == Kind::PositionalOnly)
    return err(Exc::TypeError, "{}() got an unexpected keyword argument '{}'", sig.fname, utf8(kw));
  // A filled slot means the parameter was already given: in f(1, n=2), with n first, slot 0 holds
  // the 1.
  if (out[at]) return err(Exc::TypeError, "{}() got multiple values for argument '{}'", sig.fname, utf8(kw));
  out[at] = value;
  return {};
}

PyResult<void> place_positional(const SigInfo& sig, PyObject** out, Py_ssize_t nargs, Py_ssize_t nkw) {
  const auto npos = static_cast<Py_ssize_t>(sig.positional);
  if (nargs > npos) {
    // With keyword-only parameters present, the message counts positionals alone. Otherwise it
    // counts everything: two parameters called with three positionals and one keyword give "at
    // most 2 arguments (4 given)".
    if (sig.positional < sig.params.size())
      return err(Exc::TypeError, "{}() takes at most {} positional arguments ({} given)", sig.fname, npos, nargs);
    return err(Exc::TypeError, "{}() takes at most {} arguments ({} given)", sig.fname, npos, nargs + nkw);
  }
  // Clears only the slots past the positionals, since the caller writes the first nargs itself.
  // Both place() and check_required() depend on these nulls.
  for (size_t p = static_cast<size_t>(nargs); p < sig.params.size(); ++p) out[p] = nullptr;
  return {};
}

PyResult<void> check_required(const SigInfo& sig, PyObject* const* out) {
  for (size_t p = 0; p < sig.params.size(); ++p) {
    if (!out[p] && sig.params[p].required)
      return err(Exc::TypeError, "{}() missing required argument '{}' (pos {})", sig.fname, sig.params[p].name, p + 1);
  }
  return {};
}

}  // namespace

// Follows the vectorcall layout: keyword values sit in args right after the positionals, in the
// order of kwnames.
PyResult<void> match_fast(const SigInfo& sig, PyObject** out, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, PyObject** interned) {
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  TRY(place_positional(sig, out, nargs, nkw));
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  // The names are interned on the first call that passes keywords; slot 0 stands for the whole
  // array being filled.
  if (interned && nkw > 0 && !interned[0]) {
    for (size_t p = 0; p < sig.params.size(); ++p) {
      interned[p] = PyUnicode_InternFromString(sig.params[p].name);  // kept for the life of the process
      if (!interned[p]) return python_error();
    }
  }
  for (Py_ssize_t k = 0; k < nkw; ++k)
    TRY(place(sig, out, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], interned));
  return check_required(sig, out);
}

// Either args or kwargs may be null. There is no name cache here, so keywords are matched by text.
PyResult<void> match_call(const SigInfo& sig, PyObject** out, PyObject* args, PyObject* kwargs) {
  const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
  TRY(place_positional(sig, out, nargs, nkw));
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (kwargs && PyDict_Next(kwargs, &pos, &k, &v)) TRY(place(sig, out, k, v, nullptr));
  return check_required(sig, out);
}

PyResult<std::string_view> to_str(PyObject* o, std::string_view pname) {
  if (!PyUnicode_Check(o)) return arg_type_error(pname, "str", o);
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) {
    // The encoding error must be cleared before it is replaced by the TypeError below.
    PyErr_Clear();
    return err(Exc::TypeError, "argument '{}': expected str that encodes to UTF-8, got str", pname);
  }
  return std::string_view(p, static_cast<size_t>(n));
}

PyResult<int64_t> to_i64(PyObject* o, std::string_view pname) {
  // Floats are not integers here even when integral, as in Python's own APIs.
  if (PyFloat_Check(o) || !(PyLong_Check(o) || PyIndex_Check(o))) return arg_type_error(pname, "int", o);
  long long v = PyLong_AsLongLong(o);
  // -1 is also a valid value, so only a pending Python error marks failure. Overflow is reworded;
  // anything else, such as an error raised by __index__, passes through.
  if (v == -1 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      return err(Exc::OverflowError, "argument '{}': int too large to convert to a 64-bit integer", pname);
    }
    return python_error();
  }
  return static_cast<int64_t>(v);
}

PyResult<int32_t> to_i32(PyObject* o, std::string_view pname) {
  const int64_t v = TRY(to_i64(o, pname));
  // 2147483648 fits to_i64 and fails here; a value past 64 bits has already failed with the 64-bit
  // wording.
  if (v < INT32_MIN || v > INT32_MAX)
    return err(Exc::OverflowError, "argument '{}': int too large to convert to a 32-bit integer", pname);
  return static_cast<int32_t>(v);
}

PyResult<double> to_f64(PyObject* o, std::string_view pname) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
  // Both tests are needed: str has a number table, but neither of these slots in it.
  if (!nb || !(nb->nb_float || nb->nb_index)) return arg_type_error(pname, "float", o);
  // An error raised by the object's own __float__ passes through unchanged.
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return python_error();
  return v;
}

std::optional<int64_t> int64_or_none(PyObject* o) {
  Ref idx = Ref::steal(PyNumber_Index(o));
  if (!idx) {
    PyErr_Clear();
    return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(idx.get(), &overflow);
  // On overflow the call returns -1 and sets the flag without raising, so the flag has to be
  // tested as well.
  if (overflow || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

std::optional<int64_t> strict_int64_or_none(PyObject* o) {
  // Testing the type first avoids raising an error only to discard it.
  if (PyFloat_Check(o) || !(PyLong_Check(o) || PyIndex_Check(o))) return std::nullopt;
  return int64_or_none(o);
}

std::optional<double> float_or_none(PyObject* o) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  const double v = PyFloat_AsDouble(o);
  // An int too large for a double ends here too and gives none.
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

std::optional<double> number_or_none(PyObject* o) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
  if (!nb || !(nb->nb_float || nb->nb_index)) return std::nullopt;
  return float_or_none(o);
}

PyResult<bool> to_bool(PyObject* o, std::string_view pname) {
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  std::string_view tn = Py_TYPE(o)->tp_name;
  // NumPy's bool type is recognised by name, so no NumPy header is needed. Plain ints such as 1
  // are refused.
  if (tn == "numpy.bool" || tn == "numpy.bool_") {
    int t = PyObject_IsTrue(o);
    if (t < 0) return python_error();
    return t == 1;
  }
  return arg_type_error(pname, "bool", o);
}

std::string Convert<std::string_view>::text(std::string_view v) {
  std::string s = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  s += '"';
  return s;
}

std::string Convert<int64_t>::text(int64_t v) { return fmt::format("{}", v); }

std::string Convert<double>::text(double v) {
  // Python's repr: the shortest form that reads back, with a ".0" on whole numbers.
  std::string s = fmt::format("{}", v);
  // 2.0 formats as "2" and becomes "2.0"; "1e+20", "nan" and "inf" each contain one of these
  // characters and stay as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// With "$self", a positional-only a, b defaulting to 2 and a keyword-only c, the result starts
// "name($self, a, /, b=2, *, c)". The star goes before the first keyword-only parameter, the slash
// after the last positional-only one.
std::string render_doc(std::string_view name, std::string_view self_text, std::span<const ShownParam> params,
                       std::string_view doc) {
  std::string s(name);
  s += '(';
  bool first = true;
  auto sep = [&] {
    if (!first) s += ", ";
    first = false;
  };
  if (!self_text.empty()) {
    sep();
    s += self_text;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const ShownParam& p = params[i];
    if (p.kind == Kind::KeywordOnly && (i == 0 || params[i - 1].kind != Kind::KeywordOnly)) {
      sep();
      s += '*';
    }
    sep();
    s += p.name;
    if (p.dflt) {
      s += '=';
      s += *p.dflt;
    }
    if (p.kind == Kind::PositionalOnly && (i + 1 == params.size() || params[i + 1].kind != Kind::PositionalOnly)) {
      sep();
      s += '/';
    }
  }
  // CPython looks for this exact marker to split the text signature from the docstring.
  s += ")\n--\n\n";
  s += doc;
  return s;
}

}  // namespace tarvo::python::host
