// The global settings record. It holds nothing until start-up fills it
// with the option table's defaults (set_option_defaults, base/options.h),
// where each setting's default is written once.
#include "base/settings.h"

Settings settings;
