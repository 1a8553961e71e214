// "D2D1.dll": the factory export the capture library binds at run time.
#include "d3d/d3d_test.h"

extern "C" __attribute__((visibility("default"))) HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE type, REFIID riid,
                                                                            const D2D1_FACTORY_OPTIONS* options,
                                                                            void** factory) {
  return qev::d3d::createD2DFactory(type, riid, options, factory);
}
