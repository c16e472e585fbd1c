// The drivers' state and its power-on values.
#include "pc98/drivers.hpp"

namespace korvax {

DriverState drivers = {{}, {}, {}, &drivers.default_text_context, {}, nullptr};

void reset_drivers() {
    drivers = DriverState{};
    drivers.current_text_context = &drivers.default_text_context;
}

} // namespace korvax
