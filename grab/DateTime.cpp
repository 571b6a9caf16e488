/*
 * Converts between Gregorian calendar days and TDateTime day counts through one linear count of
 * days from 1 March of year 0, and writes days as ISO text. EncodeDate checks the day, then
 * subtracts ZeroDay; DecodeDate adds ZeroDay back and inverts the same arithmetic.
 */
#include "DateTime.h"

#include <cmath>
#include <cstdio>

namespace kestrel {
namespace {

// 30 December 1899 counted from 1 March of year 0, the day the calendar
// arithmetic below starts from.
constexpr long ZeroDay = 693899;

// Days from 1 March of year 0; the civil calendar made linear by putting
// February last in its year.
long daysFromCivil(long year, long month, long day) {
    // January and February count in the year before, so a leap day falls last in its shifted year.
    year -= month <= 2;
    // Floors the era for negative years, since the division truncates toward zero.
    long era = (year >= 0 ? year : year - 399) / 400;
    long yearOfEra = year - era * 400;
    // December gives (153*9+2)/5 = 275, so 30 December 1899 is day 304 of its year and the total
    // comes to exactly ZeroDay, which encodes as 0.
    long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

} // namespace

bool EncodeDate(int year, int month, int day, TDateTime& date) {
    static constexpr int DaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February of a leap year allows 29 days: 2000 is leap, 1900 is not.
    if (day > DaysInMonth[month - 1] + (month == 2 && leap))
        return false;
    date = static_cast<TDateTime>(daysFromCivil(year, month, day) - ZeroDay);
    return true;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
    // Truncation goes toward zero, so -0.5 decodes as 30 December 1899, not the day before it.
    long z = static_cast<long>(std::trunc(date)) + ZeroDay;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long dayOfEra = z - era * 146097;
    long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

std::string IsoDate(TDateTime date) {
    int year, month, day;
    DecodeDate(date, year, month, day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

} // namespace kestrel
