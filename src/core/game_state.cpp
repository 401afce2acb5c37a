#include "game_state.h"

GameModel model;
GameModel* const g = &model;
