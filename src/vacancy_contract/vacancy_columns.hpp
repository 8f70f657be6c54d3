#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "vacancy_contract/summary_layout.hpp"  // prepared_columns

namespace orvella::vacancy_contract {

/// The forty export headers the program takes, in the order they are taken, with the name each
/// column gets in the prepared vacancy table. "requiredСertificates" is spelled with the Cyrillic
/// capital Es, as the portal spells it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 40> export_columns{{
    {"id", "ID вакансии"},
    {"busyType", "Тип занятости"},
    {"contactPerson", "Контактное лицо"},
    {"creationDate", "Дата размещения вакансии"},
    {"dateModify", "Дата изменения вакансии"},
    {"educationRequirements", "Данные по образованию"},
    {"isQuoted", "Квотируемое место"},
    {"accommodationCapability", "Жилье от организации"},
    {"accommodationType", "Тип жилья"},
    {"needMedcard", "Требуется медкнижка"},
    {"otherVacancyBenefit", "Бонусы"},
    {"positionRequirements", "Требования"},
    {"regionName", "Регион"},
    {"foreignWorkersCapability", "Для иностранцев"},
    {"isMobilityProgram", "Программа трудовой мобильности"},
    {"experienceRequirements", "Требуемый опыт работы в годах"},
    {"retrainingCapability", "Возможность переподготовки"},
    {"requiredСertificates", "Требуемые доп. документы"},
    {"requiredDriveLicense", "Требуемые водительские права"},
    {"retrainingGrantValue", "Размер стипендии"},
    {"salary", "Зарплата"},
    {"scheduleType", "График работы"},
    {"socialProtecteds", "Социально защищенная категория"},
    {"sourceType", "Источник вакансии"},
    {"status", "Статус проверки вакансии"},
    {"transportCompensation", "Компенсация транспорт"},
    {"vacancyAddressAdditionalInfo", "Доп информация по адресу вакансии"},
    {"vacancyAddress", "Адрес вакансии"},
    {"vacancyName", "Вакансия"},
    {"workPlaces", "Количество рабочих мест"},
    {"professionalSphereName", "Сфера деятельности"},
    {"fullCompanyName", "Полное название работодателя"},
    {"companyBusinessSize", "Размер организации"},
    {"company", "Данные компании"},
    {"languageKnowledge", "Данные по языкам"},
    {"hardSkills", "Данные по хардскиллам"},
    {"softSkills", "Данные по софтскиллам"},
    {"vacancyUrl", "Ссылка на вакансию"},
    {"geo", "Геоданные"},
    {"contactList", "Контактные данные"},
}};

/// The export columns whose texts the preparation keeps as they are read (moved into the prepared
/// table rather than cleaned, parsed, translated or dropped). The export reader stores their texts together
/// in large blocks, which the prepared table then holds whole; any other column's text has storage of its
/// own, freed as soon as the preparation is done with it.
inline constexpr std::array<std::string_view, 19> export_columns_kept_as_read{
    "professionalSphereName",
    "scheduleType",
    "busyType",
    "regionName",
    "vacancyName",
    "salary",
    "retrainingGrantValue",
    "transportCompensation",
    "socialProtecteds",
    "needMedcard",
    "requiredСertificates",
    "requiredDriveLicense",
    "sourceType",
    "status",
    "vacancyAddress",
    "vacancyAddressAdditionalInfo",
    "contactPerson",
    "id",
    "vacancyUrl",
};

/// The five salary categories, in their order.
inline constexpr std::array<std::string_view, 5> salary_categories{
    "До 25 тысяч", "25-50 тысяч", "50-75 тысяч", "75-100 тысяч", "Свыше 100 тысяч",
};

/// The fourteen prepared columns treated as free text when tables are written.
inline constexpr std::array<std::string_view, 14> text_columns{
    "Вакансия",
    "Требуемая специализация",
    "Требования",
    "Бонусы",
    "Требуемые доп. документы",
    "Требуемые хардскиллы",
    "Требуемые софтскиллы",
    "Полное название работодателя",
    "Краткое название работодателя",
    "Муниципалитет",
    "Адрес вакансии",
    "Доп информация по адресу вакансии",
    "Email работодателя",
    "Контактное лицо",
};

}  // namespace orvella::vacancy_contract
