#pragma once

#include <string>

namespace zorvek::test
{
/** What the Error that call() throws says, or "(nothing thrown)" when call() returns. An exception
    of another type passes through, and fails the test that called this. */
template <typename Error, typename Call>
std::string thrownMessage(Call&& call)
{
    try
    {
        call();
    }
    catch (const Error& error)
    {
        return error.what();
    }
    return "(nothing thrown)";
}
} // namespace zorvek::test
