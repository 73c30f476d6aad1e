#include "door/output/terminal.h"

std::uint8_t LocalAttr = 7;
std::uint8_t RemoteAttr = 7;
bool UseAnsi = true;
bool UseAvatar = false;
