#include "JobList.h"
