#pragma once
// Row transforms of one column, each returning a new column:
// Column::shift, Column::round, Column::select (with Column::select_nulls)
// and Column::fill_dir (declared on Column).
#include "core/column.hpp"
