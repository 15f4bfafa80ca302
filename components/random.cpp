// The program's one generator, shared by every ContextMap in the driver's calling order.
#include "components/random.h"

namespace lurvik {
Random random;
}
