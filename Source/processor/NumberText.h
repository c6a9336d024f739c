#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

/** Decimal numbers as the plug-in writes and reads them: "12.5", "-5".
    Whatever the process's locale (a host may set one with a decimal comma),
    the point is the decimal separator. */
namespace NumberText
{
    /** The whole text as a finite number; nothing for an empty text, text
        around the number, or infinity and NaN. */
    inline std::optional<double> parse (std::string_view text) noexcept
    {
        const auto* end = text.data() + text.size();
        double value = 0.0;
        const auto [stop, error] = std::from_chars (text.data(), end, value);

        if (text.empty() || error != std::errc() || stop != end || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }
}
