/*
 * Reports whether an item id falls in the plant range 17 to 23.
 */
#include "item.h"

int is_plant(int item) { return item >= 17 && item <= 23 ? 1 : 0; }
