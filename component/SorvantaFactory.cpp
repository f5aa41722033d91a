// The component's one exported symbol: the factory named in the bundle's Info.plist.
#include "Sorvanta.h"

#include <ComponentDispatch.h>

extern "C" ORU_EXPORT AudioComponentPlugInInterface* SorvantaFactory(const AudioComponentDescription* description) {
  return oru::componentFactory<Sorvanta>(description);
}
