#include "python/host/args.hpp"

#include <cmath>
#include <cstring>

namespace tarvo::python::host {
namespace {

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

Py_ssize_t param_index(std::span<const Param> params, PyObject* kw) {
  std::string_view key = utf8(kw);
  for (size_t p = 0; p < params.size(); ++p)
    if (key == params[p].name) return static_cast<Py_ssize_t>(p);
  return -1;
}

}  // namespace

PyResult<void> Args::place(const char* fname, PyObject* kw, PyObject* value, PyObject* const* interned) {
  if (!PyUnicode_Check(kw)) return err(Exc::TypeError, "{}() keywords must be strings", fname);
  Py_ssize_t at = -1;
  if (interned) {
    for (size_t p = 0; p < params_.size(); ++p) {
      if (interned[p] == kw) {
        at = static_cast<Py_ssize_t>(p);
        break;
      }
    }
  }
  if (at < 0) at = param_index(params_, kw);
  if (at < 0) return err(Exc::TypeError, "{}() got an unexpected keyword argument '{}'", fname, utf8(kw));
  if (values_[at]) return err(Exc::TypeError, "{}() got multiple values for argument '{}'", fname, utf8(kw));
  values_[at] = value;
  return {};
}

PyResult<void> Args::check_required(const char* fname) const {
  for (size_t p = 0; p < params_.size(); ++p) {
    if (!values_[p] && !params_[p].dflt)
      return err(Exc::TypeError, "{}() missing required argument '{}' (pos {})", fname, params_[p].name, p + 1);
  }
  return {};
}

PyResult<void> Args::match(const char* fname, std::span<const Param> params, PyObject* const* args,
                           Py_ssize_t nargs, PyObject* kwnames, PyObject** interned) {
  Args& a = *this;
  a.params_ = params;
  a.values_.fill(nullptr);
  const auto np = static_cast<Py_ssize_t>(params.size());
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  if (nargs > np) return err(Exc::TypeError, "{}() takes at most {} arguments ({} given)", fname, np, nargs + nkw);
  for (Py_ssize_t i = 0; i < nargs; ++i) a.values_[i] = args[i];
  if (interned && nkw > 0 && !interned[0]) {
    for (size_t p = 0; p < params.size(); ++p) {
      interned[p] = PyUnicode_InternFromString(params[p].name);  // kept for the life of the process
      if (!interned[p]) return python_error();
    }
  }
  for (Py_ssize_t k = 0; k < nkw; ++k)
    TRY(a.place(fname, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], interned));
  return a.check_required(fname);
}

PyResult<void> Args::match_call(const char* fname, std::span<const Param> params, PyObject* args,
                                PyObject* kwargs) {
  Args& a = *this;
  a.params_ = params;
  a.values_.fill(nullptr);
  const auto np = static_cast<Py_ssize_t>(params.size());
  const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
  if (nargs > np) return err(Exc::TypeError, "{}() takes at most {} arguments ({} given)", fname, np, nargs + nkw);
  for (Py_ssize_t i = 0; i < nargs; ++i) a.values_[i] = PyTuple_GET_ITEM(args, i);
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (kwargs && PyDict_Next(kwargs, &pos, &k, &v)) TRY(a.place(fname, k, v, nullptr));
  return a.check_required(fname);
}

std::unexpected<PyErr> Args::type_error(size_t i, std::string_view what) const {
  return arg_type_error(name(i), what, values_[i] ? values_[i] : Py_None);
}

PyResult<PyObject*> Args::obj(size_t i) const {
  if (!values_[i]) return internal(fmt::format("argument '{}' has no default", name(i)));
  return values_[i];
}

PyResult<std::string_view> to_str(PyObject* o, std::string_view pname) {
  if (!PyUnicode_Check(o)) return arg_type_error(pname, "str", o);
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) {
    PyErr_Clear();
    return err(Exc::TypeError, "argument '{}': expected str that encodes to UTF-8, got str", pname);
  }
  return std::string_view(p, static_cast<size_t>(n));
}

PyResult<int64_t> to_i64(PyObject* o, std::string_view pname) {
  // Floats are not integers here even when integral, as in Python's own APIs.
  if (PyFloat_Check(o) || !(PyLong_Check(o) || PyIndex_Check(o))) return arg_type_error(pname, "int", o);
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      return err(Exc::OverflowError, "argument '{}': int too large to convert to a 64-bit integer", pname);
    }
    return python_error();
  }
  return static_cast<int64_t>(v);
}

PyResult<double> to_f64(PyObject* o, std::string_view pname) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
  if (!nb || !(nb->nb_float || nb->nb_index)) return arg_type_error(pname, "float", o);
  // An error raised by the object's own __float__ passes through unchanged.
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return python_error();
  return v;
}

PyResult<bool> to_bool(PyObject* o, std::string_view pname) {
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  std::string_view tn = Py_TYPE(o)->tp_name;
  if (tn == "numpy.bool" || tn == "numpy.bool_") {
    int t = PyObject_IsTrue(o);
    if (t < 0) return python_error();
    return t == 1;
  }
  return arg_type_error(pname, "bool", o);
}

PyResult<std::string_view> Args::str(size_t i) const { return to_str(TRY(obj(i)), name(i)); }
PyResult<std::optional<std::string_view>> Args::opt_str(size_t i) const {
  if (!given(i)) return std::nullopt;
  return to_str(values_[i], name(i));
}
PyResult<int64_t> Args::i64(size_t i) const { return to_i64(TRY(obj(i)), name(i)); }
PyResult<int64_t> Args::i64(size_t i, int64_t dflt) const {
  return values_[i] ? to_i64(values_[i], name(i)) : PyResult<int64_t>(dflt);
}
PyResult<std::optional<int64_t>> Args::opt_i64(size_t i) const {
  if (!given(i)) return std::nullopt;
  return to_i64(values_[i], name(i));
}
PyResult<double> Args::f64(size_t i) const { return to_f64(TRY(obj(i)), name(i)); }
PyResult<double> Args::f64(size_t i, double dflt) const {
  return values_[i] ? to_f64(values_[i], name(i)) : PyResult<double>(dflt);
}
PyResult<std::optional<double>> Args::opt_f64(size_t i) const {
  if (!given(i)) return std::nullopt;
  return to_f64(values_[i], name(i));
}
PyResult<bool> Args::boolean(size_t i) const { return to_bool(TRY(obj(i)), name(i)); }
PyResult<bool> Args::boolean(size_t i, bool dflt) const {
  return values_[i] ? to_bool(values_[i], name(i)) : PyResult<bool>(dflt);
}

std::string render_doc(std::string_view name, std::string_view self_text, std::span<const Param> params,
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
  for (const Param& p : params) {
    sep();
    s += p.name;
    if (p.dflt) {
      s += '=';
      s += p.dflt;
    }
  }
  s += ")\n--\n\n";
  s += doc;
  return s;
}

}  // namespace tarvo::python::host
