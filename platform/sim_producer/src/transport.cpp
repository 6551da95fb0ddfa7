// Compiled once per .cti: which transport layer this copy of the producer simulates.
#include "producer.h"

namespace ksim {

TransportKind ThisTransport() {
#if defined(KSIM_TRANSPORT_U3V)
    return TransportKind::Usb3;
#else
    return TransportKind::GigE;
#endif
}

}  // namespace ksim
