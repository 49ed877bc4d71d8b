#pragma once

#include <expected>
#include <utility>

#include "base/error.h"

// Unwrapping of Result values: the error goes back to the caller at once, the value is bound to a name.
//
//   Result<Picture> Load(std::string_view path) {
//       ARCON_TRY(std::string bytes, ReadFile(path));
//       ARCON_TRY_OK(CheckSize(bytes));  // a Result<void>
//       return Decode(bytes);
//   }
//
// The coroutine forms (ARCON_CO_TRY, ARCON_CO_TRY_OK) do the same with co_return, in a task that returns
// a Result. Each is a statement, not an expression, so that it stays within standard C++.

#define ARCON_TRY_CONCAT_INNER(a, b) a##b
#define ARCON_TRY_CONCAT(a, b) ARCON_TRY_CONCAT_INNER(a, b)
#define ARCON_TRY_TEMP ARCON_TRY_CONCAT(arcon_try_result_, __LINE__)

// `ret` is return or co_return and `decl` a declaration: neither may stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ARCON_TRY_WITH(ret, decl, expr)                                                          \
    auto&& ARCON_TRY_TEMP = (expr);                                                              \
    if (!ARCON_TRY_TEMP) ret std::unexpected<::arcon::Error>(std::move(ARCON_TRY_TEMP).error()); \
    decl = std::move(*ARCON_TRY_TEMP)
// NOLINTEND(bugprone-macro-parentheses)

#define ARCON_TRY_OK_WITH(ret, expr)                                                   \
    do {                                                                               \
        if (auto&& arcon_try_checked = (expr); !arcon_try_checked)                     \
            ret std::unexpected<::arcon::Error>(std::move(arcon_try_checked).error()); \
    } while (false)

// Binds `decl` to the value of the Result `expr`, or returns its error from the enclosing function.
#define ARCON_TRY(decl, expr) ARCON_TRY_WITH(return, decl, expr)
// Returns the error of the Result `expr` from the enclosing function; the value, if any, is dropped.
#define ARCON_TRY_OK(expr) ARCON_TRY_OK_WITH(return, expr)
// As ARCON_TRY, in a coroutine: co_returns the error.
#define ARCON_CO_TRY(decl, expr) ARCON_TRY_WITH(co_return, decl, expr)
// As ARCON_TRY_OK, in a coroutine.
#define ARCON_CO_TRY_OK(expr) ARCON_TRY_OK_WITH(co_return, expr)
