#include "renderer/client_renderer.h"

namespace client {

void ClientAppRenderer::CreateDelegates(DelegateSet& delegates) {
  delegates.insert(new renderer::ClientRenderDelegate());
}

}  // namespace client
