/*
 * Defines the caller record and line numbers the modules share.
 */
#include "door/run/exit_info.h"

ExitInfoImage ExitInfoRecord;
std::uint8_t NodeNumber = 1;
// OpenSerial subtracts 1: COM2 becomes driver port 1.
std::uint8_t ComPortNumber = 0;
