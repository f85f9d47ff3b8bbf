// Test-only extension `_tarvo_hosttest`: drives the binding layer and the value
// conversions from pytest. Never installed.
#include <new>
#include <numeric>
#include <stdexcept>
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

// Pairs each Python-visible callable, a C++ function, with a constexpr signature whose arguments
// follow the function's parameters in order, and registers the pairs in static blocks attached to
// a class object. On import, PyInit hands init to start_module; init builds the Worked type, then
// collects the blocks attached to Functions and adds each collected entry to the module. Functions
// therefore serves here as a collecting point and not as a Python type. Failures travel as
// PyResult values that TRY passes up, apart from the C++ exceptions thrown on purpose. The class
// objects are constinit, so they are ready before any dynamic initializer of a block runs,
// whatever the order of source files.
constinit host::Class Functions("_tarvo_hosttest", "", "");

namespace {

using host::Arg;
using host::Borrow;
using host::Exc;
using host::Obj;
using host::PyResult;
using host::Ref;
using host::Sig;

constinit host::Class Worked("Worked", "_tarvo_hosttest", "A worked example of a class built from blocks.");

// Payload of a Worked instance, which methods reach as self.state. Without an argument it starts
// with no values.
struct WorkedState {
  std::vector<double> values;
};
using WorkedObj = Obj<WorkedState>;

// A converter type of this file's own: any sequence of floats.
struct Floats {
  std::vector<double> values;

  // Converts in two stages with different errors: a non-sequence gets a new type error naming the
  // parameter, while a bad element passes up the error from to_f64 unchanged. The sequence Ref
  // must outlive the loop, because the items read from it are borrowed references.
  static PyResult<Floats> from_py(PyObject* o, std::string_view pname) {
    Ref seq = Ref::steal(PySequence_Fast(o, "values must be a sequence"));
    if (!seq) {
      // PySequence_Fast has already set its own exception, which is dropped here in favour of the
      // one that names the parameter.
      PyErr_Clear();
      return host::arg_type_error(pname, "a sequence of float", o);
    }
    Floats out;
    // The size is read again on each pass because, for a list, PySequence_Fast returns the list
    // itself and not a copy.
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq.get()); ++k)
      out.values.push_back(TRY(host::to_f64(PySequence_Fast_GET_ITEM(seq.get(), k), pname)));
    return out;
  }
};

// An absent argument and an empty sequence end up the same: a Worked with no values.
std::vector<double> values_of(std::optional<Floats> f) { return f ? std::move(f->values) : std::vector<double>{}; }

// Constructor and static maker.
constexpr Sig kNew{"Worked", Arg<std::optional<Floats>>{"values"}};
// Builds the instance on the type passed in, whereas make below names Worked itself.
PyResult<Ref> construct(PyTypeObject* type, std::optional<Floats> values) {
  return host::create_in<WorkedState>(type, values_of(std::move(values)));
}
constexpr Sig kMake{"make", Arg<std::optional<Floats>>{"values"}};
PyResult<Ref> make(std::optional<Floats> values) { return host::create<WorkedState>(Worked, values_of(std::move(values))); }

// One parameter of each kind and default.
constexpr Sig kDescribe{"describe",
                        Borrow::Shared,
                        Arg<int64_t>{"a"},
                        Arg<double>{"b", 2.0},
                        Arg<std::optional<std::string_view>>{"c"},
                        Arg<std::string_view>{"d", "x"},
                        Arg<bool>{"flag", false},
                        Arg<std::optional<double>>{"n"}};
PyResult<Ref> describe(WorkedObj&, int64_t a, double b, std::optional<std::string_view> c, std::string_view d,
                       bool flag, std::optional<double> n) {
  Ref cv = c ? TRY(host::py_str(*c)) : host::none();
  Ref nv = n ? TRY(host::py_float(*n)) : host::none();
  // The tuple puts d before c: a = 3, b = 2.0, d = "x" with the rest empty or false gives (3, 2.0,
  // 'x', None, False, None). The s# format takes a pointer and a Py_ssize_t length, so the view
  // needs no terminating NUL, and O adds its own references, so cv and nv still release theirs.
  return host::new_ref(Py_BuildValue("(Lds#OOO)", static_cast<long long>(a), b, d.data(),
                                     static_cast<Py_ssize_t>(d.size()), cv.get(), flag ? Py_True : Py_False, nv.get()));
}

// Positional-only, keyword-only and a default shown as "...".
constexpr Sig kOptions{"options",
                       Borrow::None,
                       Arg<int64_t>{"x"}.positional_only(),
                       Arg<int64_t>{"y", 1},
                       Arg<int64_t>{"k"}.keyword_only(),
                       Arg<bool>{"z", false}.keyword_only(),
                       Arg<std::string_view>{"na_rep", "<NA>"}.keyword_only().shown("...")};
PyResult<Ref> options(WorkedObj&, int64_t x, int64_t y, int64_t k, bool z, std::string_view na_rep) {
  return host::new_ref(Py_BuildValue("(LLLOs#)", static_cast<long long>(x), static_cast<long long>(y),
                                     static_cast<long long>(k), z ? Py_True : Py_False, na_rep.data(),
                                     static_cast<Py_ssize_t>(na_rep.size())));
}

constexpr Sig kNoop{"noop", Borrow::None};
PyResult<Ref> noop(WorkedObj&) { return host::none(); }

constexpr Sig kEcho{"echo", Borrow::None, Arg<PyObject*>{"x"}};
// Hands back the same object with a reference of its own for the caller, so identity is kept.
PyResult<Ref> echo(WorkedObj&, PyObject* x) { return Ref::borrow(x); }

constexpr Sig kPair{"pair", Borrow::None, Arg<PyObject*>{"x"}, Arg<std::optional<PyObject*>>{"y"}};
// The second argument is converted and then ignored; it is there for its optional object
// parameter.
PyResult<Ref> pair(WorkedObj&, PyObject* x, std::optional<PyObject*>) { return Ref::borrow(x); }

// Mutates under an exclusive borrow; converting the value may run Python code.
constexpr Sig kPush{"push", Borrow::Exclusive, Arg<double>{"value"}};
PyResult<Ref> push(WorkedObj& self, double value) {
  self.state.values.push_back(value);
  return host::none();
}

// Calls back into Python for each value under a shared borrow.
constexpr Sig kEach{"each", Borrow::Shared, Arg<PyObject*>{"fn"}};
PyResult<Ref> each(WorkedObj& self, PyObject* fn) {
  // fn can reach this same object, so the shared borrow matters: an append during the loop could
  // reallocate the vector and invalidate its iterators.
  for (double v : self.state.values) {
    Ref x = TRY(host::py_float(v));
    // The result of fn is released at once; if fn raises, TRY ends the loop and later values are
    // not visited.
    TRY(host::new_ref(PyObject_CallOneArg(fn, x.get())));
  }
  return host::none();
}

// Replaces each value by fn(value) under an exclusive borrow.
constexpr Sig kUpdate{"update", Borrow::Exclusive, Arg<PyObject*>{"fn"}};
PyResult<Ref> update(WorkedObj& self, PyObject* fn) {
  // Values are replaced one by one with no rollback. With [1, 2, 3] and an fn that doubles but
  // raises on 3, the object is left as [2, 4, 3]. The reference v stays live across the call, so
  // the vector must not be resized meanwhile.
  for (double& v : self.state.values) {
    Ref x = TRY(host::py_float(v));
    Ref r = TRY(host::new_ref(PyObject_CallOneArg(fn, x.get())));
    v = TRY(host::to_f64(r.get(), "fn()"));
  }
  return host::none();
}

// Throws a C++ exception of the kind named, holding the exclusive borrow.
PyResult<Ref> throw_kind(std::string_view kind) {
  if (kind == "bad_alloc") throw std::bad_alloc();
  // The request exceeds max_size, so the standard library itself throws std::length_error before
  // allocating.
  if (kind == "length_error") std::vector<double>().reserve(SIZE_MAX);
  // An int does not derive from std::exception, so a handler for that base would not catch it.
  if (kind == "int") throw 7;
  return host::none();
}
constexpr Sig kFail{"fail", Borrow::Exclusive, Arg<std::string_view>{"kind"}};
PyResult<Ref> fail(WorkedObj&, std::string_view kind) { return throw_kind(kind); }

constexpr Sig kTotal{"total", Borrow::Shared};
PyResult<Ref> total(WorkedObj& self) {
  // The start value must be 0.0: accumulate sums in the type of its start value, and an int 0
  // would truncate each partial sum.
  return host::py_float(std::accumulate(self.state.values.begin(), self.state.values.end(), 0.0));
}

PyResult<Ref> size(WorkedObj& self) { return host::py_uint(self.state.values.size()); }

PyResult<Ref> repr(WorkedObj& self) {
  return host::new_ref(PyUnicode_FromFormat("Worked(%zd values)", static_cast<Py_ssize_t>(self.state.values.size())));
}

PyResult<Py_ssize_t> length(WorkedObj& self) { return static_cast<Py_ssize_t>(self.state.values.size()); }

// Element-wise sum of two Worked objects; anything else (or a borrowed operand) is NotImplemented.
PyResult<Ref> add(PyObject* l, PyObject* r) {
  // Python can call a binary slot with the Worked object on either side, so both operands are
  // checked.
  auto* a = host::cast<WorkedState>(Worked, l);
  auto* b = host::cast<WorkedState>(Worked, r);
  // NotImplemented is returned as an ordinary value, not an error, which lets Python try the other
  // operand before it raises TypeError.
  if (!a || !b) return Ref::borrow(Py_NotImplemented);
  // The slot is registered without a borrow mode, so the guards are taken here and held until the
  // sum is built.
  auto ga = a->try_borrow();
  auto gb = b->try_borrow();
  if (!ga || !gb) return Ref::borrow(Py_NotImplemented);
  std::vector<double> out(a->state.values);
  // The result has the left operand's length: [1, 2, 3] + [10, 20] gives [11, 22, 3], while [1] +
  // [10, 20] gives [11].
  for (size_t i = 0; i < out.size() && i < b->state.values.size(); ++i) out[i] += b->state.values[i];
  return host::create<WorkedState>(Worked, std::move(out));
}

// Receives the type as a parameter, so an instance can become an attribute of its own class
// without asking Worked for the type.
PyResult<Ref> make_empty(PyTypeObject* type) { return host::create_in<WorkedState>(type); }

const host::Block worked_core(Worked, [](host::BlockDef& b) {
  b.state<WorkedState>();
  b.constructor<construct, kNew>();
  b.static_method<make, kMake>("Build a Worked from a sequence of floats.");
  b.method<describe, kDescribe>("Return the converted arguments as a tuple.");
  b.method<options, kOptions>("Return the converted arguments as a tuple.");
  b.method<noop, kNoop>("Do nothing.");
  b.method<echo, kEcho>("Return x.");
  b.method<pair, kPair>("Return x.");
  // Unlike length, which runs under a shared borrow, this getter is registered with none.
  b.getter<size, Borrow::None>("size", "Number of values.");
  b.slot<repr, Borrow::Shared>(Py_tp_repr);
  b.class_attr("EMPTY", make_empty);
});

// A second block of the same class, as another source file would add.
const host::Block worked_mutation(Worked, [](host::BlockDef& b) {
  b.method<push, kPush>("Append one value.");
  b.method<each, kEach>("Call fn(value) for every value.");
  b.method<update, kUpdate>("Replace every value by fn(value).");
  b.method<fail, kFail>("Throw a C++ exception.");
  b.method<total, kTotal>("Sum of the values.");
  b.slot<length, Borrow::Shared>(Py_mp_length);
  b.slot<add>(Py_nb_add);
});

// A class whose method is written for another state: its type is refused.
constinit host::Class Mismatched("Mismatched", "_tarvo_hosttest", "");
const host::Block mismatched(Mismatched, [](host::BlockDef& b) {
  b.method<total, kTotal>("Sum of the values.");  // Mismatched holds no WorkedState
});

constexpr Sig kMismatched{"mismatched_type"};
// The type is requested here and not in init, so its refusal reaches the caller of this function
// and does not stop the import.
PyResult<Ref> mismatched_type() { return Ref::borrow(reinterpret_cast<PyObject*>(TRY(Mismatched.type()))); }

// Error mapping: raise a core error of `kind` with `text` through one of the paths.
constexpr Sig kRaise{"raise_error", Arg<int64_t>{"kind"}, Arg<std::string_view>{"text"},
                     Arg<std::string_view>{"path", "pyerr"}};
PyResult<Ref> raise_error(int64_t kind, std::string_view text, std::string_view path) {
  // The range check must precede the cast below, which turns the integer into an ErrorKind
  // unchecked.
  if (kind < 0 || kind > 6) return host::err(Exc::ValueError, "kind must be in [0, 6], got {}", kind);
  TarvoError e{static_cast<ErrorKind>(kind), std::string(text)};
  if (path == "pyerr") return std::unexpected(host::pyerr(std::move(e)));
  if (path == "value_err") return std::unexpected(value_err(std::move(e)));
  if (path == "directive") return std::unexpected(directive_err(std::move(e)));
  if (path == "core") {  // a core Result passed up through TRY
    // The result always holds the error, so TRY returns from the function and the lines after it
    // only satisfy the types.
    Result<int> r = std::unexpected(std::move(e));
    int v = TRY(r);
    return host::py_int(v);
  }
  return host::err(Exc::ValueError, "unknown path {}", path);
}

// Binds throw_kind directly as a module function, so the same exceptions can be thrown with no
// object or borrow involved.
constexpr Sig kFailFn{"fail", Arg<std::string_view>{"kind"}};

// An internal error raised while a Python exception is pending.
constexpr Sig kInternal{"internal_after", Arg<PyObject*>{"fn"}};
PyResult<Ref> internal_after(PyObject* fn) {
  Ref r = Ref::steal(PyObject_CallNoArgs(fn));
  // The exception from fn is deliberately left pending while the internal error is made; clearing
  // it first would defeat the case.
  if (!r) return host::internal("internal error: entered unreachable code: callback failed");
  return host::internal("internal error: entered unreachable code: nothing pending");
}

constexpr Sig kClasses{"exception_classes"};
PyResult<Ref> exception_classes() {
  return host::new_ref(Py_BuildValue("(OOO)", TRY(directive_error_type()), TRY(directive_syntax_error_type()),
                                     TRY(directive_value_error_type())));
}
constexpr Sig kNa{"na", Arg<std::optional<PyObject*>>{"unused"}};
PyResult<Ref> na(std::optional<PyObject*>) { return scalar::na(); }

// A float64 array 0, 1, ..., n-1 through the lazily set-up NumPy C API.
constexpr Sig kArange{"arange", Arg<int64_t>{"n"}};
PyResult<Ref> arange(int64_t n) {
  if (n < 0) return host::err(Exc::ValueError, "n must be >= 0, got {}", n);
  // Must come before any PyArray call, since those go through a function table that is empty until
  // NumPy is imported.
  TRY(host::numpy_api());
  npy_intp dims[1] = {static_cast<npy_intp>(n)};
  // PyArray_SimpleNew leaves the elements uninitialized; the loop below writes all n of them, and
  // n = 0 yields an empty array.
  Ref arr = TRY(host::new_ref(PyArray_SimpleNew(1, dims, NPY_FLOAT64)));
  auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
  for (int64_t i = 0; i < n; ++i) data[i] = static_cast<double>(i);
  return arr;
}

const host::Block functions(Functions, [](host::BlockDef& b) {
  b.function<arange, kArange>("0.0, 1.0, ..., n-1 as a NumPy array.");
  b.function<raise_error, kRaise>("Raise a core error through a mapping path.");
  b.function<internal_after, kInternal>("Call fn, then fail with an internal error.");
  b.function<throw_kind, kFailFn>("Throw a C++ exception.");
  b.function<mismatched_type, kMismatched>("Build a type whose method expects another state.");
  b.static_method<exception_classes, kClasses>("The three directive exception classes.");
  b.function<na, kNa>("The NA singleton of this module.");
});

PyResult<void> init(PyObject* m) {
  PyTypeObject* t = TRY(Worked.type());
  TRY(host::add_public(m, "Worked", reinterpret_cast<PyObject*>(t)));
  host::BlockDef d;
  // Gathers the entries of the blocks attached to Functions, including those in other source
  // files, so a new hook needs no change here.
  TRY(Functions.collect(d));
  for (const auto& f : d.methods) TRY(host::add_function(m, f));
  return {};
}

// Not const, because CPython writes to the definition. The size of 0 means no per-module state is
// allocated.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_tarvo_hosttest", "Test-only extension.", 0,
                          nullptr, nullptr, nullptr, nullptr, nullptr};
host::ModuleSlot module_slot;

}  // namespace
}  // namespace tarvo::python::hosttest

// The import system looks this symbol up as PyInit_ plus the module name, so renaming the module
// means changing both.
PyMODINIT_FUNC PyInit__tarvo_hosttest() {
  using namespace tarvo::python::hosttest;
  return tarvo::python::host::start_module(module_slot, module_def, init);
}
