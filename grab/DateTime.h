#pragma once

#include <string>

namespace kestrel {

// A date and time as days since 30 December 1899, the time of day in the
// fraction; zero is that day's midnight.
using TDateTime = double;

// The day year-month-day of the Gregorian calendar; false when there is no such day.
bool EncodeDate(int year, int month, int day, TDateTime& date);

// The calendar day of a date's whole part.
void DecodeDate(TDateTime date, int& year, int& month, int& day);

// The calendar day as "yyyy-mm-dd", as site lists write it.
std::string IsoDate(TDateTime date);

} // namespace kestrel
