#pragma once

namespace kestrel {

// A date and time as days since 30 December 1899, the time of day in the
// fraction; zero is that day's midnight.
using TDateTime = double;

} // namespace kestrel
