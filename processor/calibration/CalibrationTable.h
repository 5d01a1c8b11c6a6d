#pragma once

#include "processor/calibration/CalibrationEntry.h"

#include <cstddef>
#include <vector>

namespace zorvek
{
/** The device lists and typical levels read from a calibration table document. */
struct CalibrationTable
{
    std::vector<CalibrationEntry> interfaceCalibrations; ///< rows of "interfaces", in table order
    std::vector<CalibrationEntry> preampCalibrations;    ///< rows of "preamps", in table order
    double interfaceDefaultDbu = 13.0; ///< level for an interface that is not listed
    double preampDefaultDbu = 23.2;    ///< level for a preamp that is not listed
};

/** Reads a table document (UTF-8 JSON). Never throws: a document that cannot be read leaves both
    lists empty, and the two typical levels keep what they had reached (they are read after the
    rows). Allocates. [any thread] */
CalibrationTable parseCalibrationTable(const char* data, std::size_t numBytes);

/** Reads the table embedded in the module. [any thread] */
CalibrationTable loadEmbeddedCalibrationTable();
} // namespace zorvek
