// Test-only extension `_tarvo_hosttest`: drives the binding layer and the value
// conversions from pytest. Never installed.
#include <numeric>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "hosttest.hpp"
#include "python/exceptions.hpp"
#include "python/host/class.hpp"
#include "python/host/module.hpp"
#include "python/host/numpy.hpp"
#include "python/scalar.hpp"

namespace tarvo::python::hosttest {

constinit host::Class Functions("_tarvo_hosttest", "", "");

namespace {

using host::Args;
using host::Exc;
using host::Obj;
using host::PyResult;
using host::Ref;
using host::Sig;

constinit host::Class Worked("Worked", "_tarvo_hosttest", "A worked example of a class built from blocks.",
                             "(values=None)");

struct WorkedState {
  std::vector<double> values;
};
using WorkedObj = Obj<WorkedState>;

PyResult<std::vector<double>> floats(const Args& a, size_t i) {
  std::vector<double> out;
  if (!a.given(i)) return out;
  Ref seq = Ref::steal(PySequence_Fast(a[i], "values must be a sequence"));
  if (!seq) return a.type_error(i, "a sequence of float");
  for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq.get()); ++k)
    out.push_back(TRY(host::to_f64(PySequence_Fast_GET_ITEM(seq.get(), k), a.name(i))));
  return out;
}

// Constructor and static maker.
constexpr Sig kNew{"Worked", {{"values", "None"}}};
PyResult<Ref> construct(PyTypeObject* type, const Args& a) {
  return host::create_in<WorkedState>(type, TRY(floats(a, 0)));
}
constexpr Sig kMake{"make", {{"values", "None"}}};
PyResult<Ref> make(const Args& a) { return host::create<WorkedState>(Worked, TRY(floats(a, 0))); }

// One parameter of each kind and default.
constexpr Sig kDescribe{"describe", {{"a"}, {"b", "2.0"}, {"c", "None"}, {"d", "\"x\""}, {"flag", "False"}, {"n", "None"}}};
PyResult<Ref> describe(WorkedObj& self, const Args& a) {
  auto g = TRY(self.borrow());
  int64_t av = TRY(a.i64(0));
  double b = TRY(a.f64(1, 2.0));
  auto c = TRY(a.opt_str(2));
  std::string_view d = a[3] ? TRY(a.str(3)) : std::string_view("x");
  bool flag = TRY(a.boolean(4, false));
  auto n = TRY(a.opt_f64(5));
  Ref cv = c ? Ref::steal(PyUnicode_FromStringAndSize(c->data(), static_cast<Py_ssize_t>(c->size()))) : host::none();
  Ref nv = n ? Ref::steal(PyFloat_FromDouble(*n)) : host::none();
  return Ref::steal(Py_BuildValue("(Lds#OOO)", static_cast<long long>(av), b, d.data(), static_cast<Py_ssize_t>(d.size()),
                                  cv.get(), flag ? Py_True : Py_False, nv.get()));
}

PyResult<Ref> noop(WorkedObj&) { return host::none(); }

constexpr Sig kEcho{"echo", {{"x"}}};
PyResult<Ref> echo(WorkedObj&, const Args& a) { return Ref::borrow(a[0]); }

constexpr Sig kPair{"pair", {{"x"}, {"y", "None"}}};
PyResult<Ref> pair(WorkedObj&, const Args& a) { return Ref::borrow(a[0]); }

// Mutates under an exclusive borrow; converting the value may run Python code.
constexpr Sig kPush{"push", {{"value"}}};
PyResult<Ref> push(WorkedObj& self, const Args& a) {
  auto g = TRY(self.borrow_mut());
  self.state.values.push_back(TRY(a.f64(0)));
  return host::none();
}

// Calls back into Python for each value under a shared borrow.
constexpr Sig kEach{"each", {{"fn"}}};
PyResult<Ref> each(WorkedObj& self, const Args& a) {
  auto g = TRY(self.borrow());
  PyObject* fn = TRY(a.obj(0));
  for (double v : self.state.values) {
    Ref x = Ref::steal(PyFloat_FromDouble(v));
    Ref r = Ref::steal(PyObject_CallOneArg(fn, x.get()));
    if (!r) return host::python_error();
  }
  return host::none();
}

PyResult<Ref> total(WorkedObj& self) {
  auto g = TRY(self.borrow());
  return Ref::steal(PyFloat_FromDouble(std::accumulate(self.state.values.begin(), self.state.values.end(), 0.0)));
}

PyResult<Ref> size(WorkedObj& self) { return Ref::steal(PyLong_FromSize_t(self.state.values.size())); }

PyResult<Ref> repr(WorkedObj& self) {
  return Ref::steal(PyUnicode_FromFormat("Worked(%zd values)", static_cast<Py_ssize_t>(self.state.values.size())));
}

PyResult<Py_ssize_t> length(WorkedObj& self) { return static_cast<Py_ssize_t>(self.state.values.size()); }

// Element-wise sum of two Worked objects; anything else (or a borrowed operand) is NotImplemented.
PyResult<Ref> add(PyObject* l, PyObject* r) {
  auto* a = host::cast<WorkedState>(Worked, l);
  auto* b = host::cast<WorkedState>(Worked, r);
  if (!a || !b) return Ref::borrow(Py_NotImplemented);
  auto ga = a->try_borrow();
  auto gb = b->try_borrow();
  if (!ga || !gb) return Ref::borrow(Py_NotImplemented);
  std::vector<double> out(a->state.values);
  for (size_t i = 0; i < out.size() && i < b->state.values.size(); ++i) out[i] += b->state.values[i];
  return host::create<WorkedState>(Worked, std::move(out));
}

PyResult<Ref> make_empty(PyTypeObject* type) { return host::create_in<WorkedState>(type); }

const host::Block worked_core(Worked, [](host::BlockDef& b) {
  b.state<WorkedState>();
  b.constructor<construct, kNew>();
  b.static_method<make, kMake>("Build a Worked from a sequence of floats.");
  b.method<describe, kDescribe>("Return the converted arguments as a tuple.");
  b.method<noop>("noop", "Do nothing.");
  b.method<echo, kEcho>("Return x.");
  b.method<pair, kPair>("Return x.");
  b.getter<size>("size", "Number of values.");
  b.slot<repr>(Py_tp_repr);
  b.class_attr("EMPTY", make_empty);
});

// A second block of the same class, as another source file would add.
const host::Block worked_mutation(Worked, [](host::BlockDef& b) {
  b.method<push, kPush>("Append one value.");
  b.method<each, kEach>("Call fn(value) for every value.");
  b.method<total>("total", "Sum of the values.");
  b.slot<length>(Py_mp_length);
  b.slot<add>(Py_nb_add);
});

// Error mapping: raise a core error of `kind` with `text` through one of the paths.
constexpr Sig kRaise{"raise_error", {{"kind"}, {"text"}, {"path", "\"pyerr\""}}};
PyResult<Ref> raise_error(const Args& a) {
  int64_t kind = TRY(a.i64(0));
  std::string text(TRY(a.str(1)));
  std::string_view path = a[2] ? TRY(a.str(2)) : std::string_view("pyerr");
  if (kind < 0 || kind > 6) return host::err(Exc::ValueError, "kind must be in [0, 6], got {}", kind);
  TarvoError e{static_cast<ErrorKind>(kind), std::move(text)};
  if (path == "pyerr") return std::unexpected(host::pyerr(std::move(e)));
  if (path == "value_err") return std::unexpected(host::value_err(std::move(e)));
  if (path == "directive") return std::unexpected(host::directive_err(std::move(e)));
  if (path == "core") {  // a core Result passed up through TRY
    Result<int> r = std::unexpected(std::move(e));
    int v = TRY(r);
    return Ref::steal(PyLong_FromLong(v));
  }
  return host::err(Exc::ValueError, "unknown path {}", path);
}

// An internal error raised while a Python exception is pending.
constexpr Sig kInternal{"internal_after", {{"fn"}}};
PyResult<Ref> internal_after(const Args& a) {
  Ref r = Ref::steal(PyObject_CallNoArgs(TRY(a.obj(0))));
  if (!r) return host::internal("internal error: entered unreachable code: callback failed");
  return host::internal("internal error: entered unreachable code: nothing pending");
}

PyResult<Ref> exception_classes() {
  return Ref::steal(Py_BuildValue("(OOO)", TRY(directive_error_type()), TRY(directive_syntax_error_type()),
                                  TRY(directive_value_error_type())));
}
constexpr Sig kNa{"na", {{"unused", "None"}}};
PyResult<Ref> na(const Args&) { return scalar::na(); }

// A float64 array 0, 1, ..., n-1 through the lazily set-up NumPy C API.
constexpr Sig kArange{"arange", {{"n"}}};
PyResult<Ref> arange(const Args& a) {
  int64_t n = TRY(a.i64(0));
  if (n < 0) return host::err(Exc::ValueError, "n must be >= 0, got {}", n);
  TRY(host::numpy_api());
  npy_intp dims[1] = {static_cast<npy_intp>(n)};
  Ref arr = TRY(host::new_ref(PyArray_SimpleNew(1, dims, NPY_FLOAT64)));
  auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
  for (int64_t i = 0; i < n; ++i) data[i] = static_cast<double>(i);
  return arr;
}

const host::Block functions(Functions, [](host::BlockDef& b) {
  b.function<arange, kArange>("0.0, 1.0, ..., n-1 as a NumPy array.");
  b.function<raise_error, kRaise>("Raise a core error through a mapping path.");
  b.function<internal_after, kInternal>("Call fn, then fail with an internal error.");
  b.static_method<exception_classes>("exception_classes", "The three directive exception classes.");
  b.function<na, kNa>("The NA singleton of this module.");
});

PyResult<void> init(PyObject* m) {
  PyTypeObject* t = TRY(Worked.type());
  TRY(host::add_public(m, "Worked", reinterpret_cast<PyObject*>(t)));
  host::BlockDef d;
  TRY(Functions.collect(d));
  for (const auto& f : d.methods) TRY(host::add_function(m, f));
  return {};
}

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_tarvo_hosttest", "Test-only extension.", 0,
                          nullptr, nullptr, nullptr, nullptr, nullptr};
host::ModuleSlot module_slot;

}  // namespace
}  // namespace tarvo::python::hosttest

PyMODINIT_FUNC PyInit__tarvo_hosttest() {
  using namespace tarvo::python::hosttest;
  return tarvo::python::host::start_module(module_slot, module_def, init);
}
