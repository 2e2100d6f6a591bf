#include "platform/fake_system.h"
