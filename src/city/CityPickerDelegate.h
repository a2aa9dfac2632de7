#pragma once

struct City;
class CityPickerController;

// The picker's answers to the screen that opened it. The picker never dismisses itself: the
// delegate does, on a choice and on "取消".
class CityPickerDelegate {
public:
    virtual ~CityPickerDelegate() = default;
    // Called after the choice has been recorded in the city history.
    virtual void cityPickerController(CityPickerController& picker, const City& city) = 0;
    virtual void cityPickerControllerDidCancel(CityPickerController& picker) = 0;
};
