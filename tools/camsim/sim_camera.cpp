/*
 * Generation 'K' answers only kind 'K'; every other generation answers only 'J'.
 */
#include "sim_camera.h"

namespace vistrel::camsim {

bool AnswersKind(const SimCamera& camera, char requestKind) {
    return camera.generation == 'K' ? requestKind == 'K' : requestKind == 'J';
}

}  // namespace vistrel::camsim
