/*
 * Returns one of five values by phone screen class, testing the smaller classes first; the first
 * match wins and `pad` takes every other device.
 */
#include "ui/UIDevice+TSNScreenValue.h"

#include "ui/UIDevice+VXRAdditions.h"

double tsn_valueForPhone4(double phone4, double phone5, double phone6, double phone6p, double pad) {
    if (vxr_isIPhone35()) {
        return phone4;
    }
    if (vxr_isIPhone5()) {
        return phone5;
    }
    if (vxr_isIPhone6()) {
        return phone6;
    }
    if (vxr_isIPhone6Plus()) {
        return phone6p;
    }
    return pad;
}
