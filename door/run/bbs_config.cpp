/*
 * Gives the configuration images and the system directory their storage.
 */
#include "door/run/bbs_config.h"

ConfigImage ConfigRecord;
ModemImage ModemRecord;
ShortText BbsSystemDir;
