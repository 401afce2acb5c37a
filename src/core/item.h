// What kind of shape an item is drawn as.
#pragma once

// 1 for the plant items (ids 17 to 23), drawn as crossed sprites; 0 for cubes.
int is_plant(int item);
