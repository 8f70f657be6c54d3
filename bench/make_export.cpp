// Writes a deterministic synthetic export of the job portal: "|" between fields, the portal's
// eighty columns (the forty the program reads and forty others), about 85 regions of very different
// sizes, JSON and list cells, HTML texts, and a small rate of the quirks real exports carry.
//
//   orvella_make_export ROWS OUTPUT SEED [--compact]
//
// The same arguments always give the same bytes. A million rows make about 3 GB; --compact
// shortens the long texts and leaves the long texts of the columns the program does not read
// empty, for small sample files (about 1.3 KB a row).

#include <algorithm>
#include <array>
#include <charconv>  // std::from_chars
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// xoshiro256** seeded through splitmix64: fast, and the same sequence on every platform.
class random_source {
  public:
    // Each state word comes from its own step of the counter. The mixing maps different inputs to
    // different outputs, so at most one of the four words can be zero; an all-zero state would
    // yield nothing but zeros. Seed 0 therefore works like any other.
    explicit random_source(std::uint64_t seed) {
        for (auto& word : state_) {
            seed += 0x9E3779B97F4A7C15ULL;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            word = z ^ (z >> 31);
        }
    }
    std::uint64_t next() {
        // The result is taken from the state before it is advanced.
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        // Saved now because state_[1] changes two steps before the shifted value is used. The
        // lines that follow read words already updated by the lines above them, so their order is
        // part of the algorithm.
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }
    // A whole number in [0, bound).
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    // A whole number in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) {
        // The + 1 makes high reachable: between(1, 3) calls below(3), which gives 0 to 2, and so
        // returns 1 to 3. low must not exceed high.
        return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low + 1)));
    }
    // True with the given chance in a million.
    bool chance(std::uint64_t per_million) { return below(1'000'000) < per_million; }
    // Entries are equally likely, so repeating one in a table raises its weight. The result refers
    // into the array; callers that pass a temporary array copy the text within the same
    // expression.
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

  private:
    // k must be from 1 to 63, as a shift by 64 is undefined; the calls use 7 and 45.
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> state_{};
};

// The order carries meaning: main gives earlier entries larger shares of the rows, and write_row
// derives regionCode and stateRegionCode from the position. Moving an entry changes both its size
// and its codes.
constexpr std::array<std::string_view, 85> regions{
    "Москва",
    "Московская область",
    "Санкт-Петербург",
    "Краснодарский край",
    "Свердловская область",
    "Республика Татарстан",
    "Новосибирская область",
    "Ростовская область",
    "Челябинская область",
    "Республика Башкортостан",
    "Нижегородская область",
    "Самарская область",
    "Красноярский край",
    "Пермский край",
    "Воронежская область",
    "Волгоградская область",
    "Ставропольский край",
    "Иркутская область",
    "Омская область",
    "Тюменская область",
    "Саратовская область",
    "Кемеровская область - Кузбасс",
    "Оренбургская область",
    "Ленинградская область",
    "Алтайский край",
    "Приморский край",
    "Белгородская область",
    "Республика Дагестан",
    "Хабаровский край",
    "Удмуртская Республика",
    "Тульская область",
    "Владимирская область",
    "Ярославская область",
    "Калужская область",
    "Тверская область",
    "Липецкая область",
    "Брянская область",
    "Пензенская область",
    "Ульяновская область",
    "Кировская область",
    "Чувашская Республика - Чувашия",
    "Курская область",
    "Архангельская область",
    "Вологодская область",
    "Смоленская область",
    "Рязанская область",
    "Тамбовская область",
    "Ивановская область",
    "Калининградская область",
    "Забайкальский край",
    "Республика Бурятия",
    "Ханты-Мансийский автономный округ - Югра",
    "Томская область",
    "Курганская область",
    "Орловская область",
    "Астраханская область",
    "Республика Саха (Якутия)",
    "Республика Коми",
    "Республика Мордовия",
    "Республика Крым",
    "Мурманская область",
    "Амурская область",
    "Костромская область",
    "Новгородская область",
    "Псковская область",
    "Республика Карелия",
    "Республика Марий Эл",
    "Кабардино-Балкарская Республика",
    "Чеченская Республика",
    "Республика Хакасия",
    "Ямало-Ненецкий автономный округ",
    "Сахалинская область",
    "Камчатский край",
    "Республика Северная Осетия - Алания",
    "Карачаево-Черкесская Республика",
    "Республика Адыгея (Адыгея)",
    "Республика Ингушетия",
    "Республика Калмыкия",
    "Республика Алтай",
    "Республика Тыва",
    "Еврейская автономная область",
    "Магаданская область",
    "Чукотский автономный округ",
    "Ненецкий автономный округ",
    "Севастополь",
};

// The eighty header texts, in the order the export writes them. "requiredСertificates" carries
// the Cyrillic capital Es, as the portal spells it.
constexpr std::array<std::string_view, 80> headers{
    "id",
    "accommodationCapability",
    "accommodationType",
    "additionalPremium",
    "additionalRequirements",
    "bonusType",
    "busyType",
    "careerPerspective",
    "changeTime",
    "codeExternalSystem",
    "codeProfession",
    "company",
    "companyBusinessSize",
    "companyCode",
    "contactList",
    "contactPerson",
    "contactSource",
    "creationDate",
    "dateModify",
    "datePublished",
    "deleted",
    "duties",
    "educationRequirements",
    "educationType",
    "experienceRequirements",
    "federalDistrict",
    "foreignWorkersCapability",
    "fullCompanyName",
    "geo",
    "hardSkills",
    "isMobilityProgram",
    "isQuoted",
    "isUzbekistanRecruitment",
    "languageKnowledge",
    "metroStation",
    "needMedcard",
    "ogrn",
    "otherVacancyBenefit",
    "positionRequirements",
    "positionResponsibilities",
    "professionalSphereName",
    "professionalSphereCode",
    "qualification",
    "regionCode",
    "regionName",
    "requiredСertificates",
    "requiredDriveLicense",
    "responsibilitiesText",
    "retrainingCapability",
    "retrainingGrant",
    "retrainingGrantValue",
    "salary",
    "salaryMax",
    "salaryMin",
    "scheduleType",
    "socialProtecteds",
    "softSkills",
    "sourceType",
    "specialisation",
    "status",
    "stateRegionCode",
    "transportCompensation",
    "vacancyAddress",
    "vacancyAddressAdditionalInfo",
    "vacancyAddressHouse",
    "vacancyAddressLatitude",
    "vacancyAddressLongitude",
    "vacancyAddressStreet",
    "vacancyBenefitText",
    "vacancyName",
    "vacancyUrl",
    "visibility",
    "workPlaces",
    "workingConditions",
    "workplaceType",
    "zipCode",
    "inn",
    "kpp",
    "okved",
    "warrantyText",
};

// No entry holds a separator or a quote; write_row adds the stray "|" to some of them itself.
constexpr std::array<std::string_view, 24> vacancy_names{
    "Менеджер по продажам",
    "Водитель категории C",
    "Продавец-кассир",
    "Врач-терапевт участковый",
    "Учитель математики",
    "Инженер-программист",
    "Бухгалтер",
    "Электромонтер",
    "Повар",
    "Уборщик помещений",
    "Медицинская сестра",
    "Слесарь-ремонтник",
    "Оператор call-центра",
    "Грузчик",
    "Охранник",
    "Воспитатель",
    "Сварщик",
    "Кладовщик",
    "Инженер-конструктор",
    "Менеджер по работе с клиентами",
    "Фармацевт",
    "Тракторист",
    "Токарь",
    "Юрисконсульт",
};

// The commas inside these texts need no quoting, since the export separates its fields with "|".
constexpr std::array<std::string_view, 12> spheres{
    "Продажи, закупки, снабжение, торговля",
    "Транспорт, автобизнес, логистика, склад, ВЭД",
    "Здравоохранение и социальное обеспечение",
    "Образование, наука",
    "Информационные технологии, телекоммуникации, связь",
    "Производство",
    "Строительство, ремонт, стройматериалы, недвижимость",
    "Сельское хозяйство, экология, ветеринария",
    "Гостиницы, рестораны, общепит, кейтеринг",
    "Безопасность, службы охраны",
    "Бухгалтерия, финансы, аудит",
    "Рабочие специальности",
};

// The first two entries are the same legal form in different case, so a reader that shortens or
// compares names meets both spellings.
constexpr std::array<std::string_view, 14> company_forms{
    "ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕТСТВЕННОСТЬЮ",
    "Общество с ограниченной ответственностью",
    "АКЦИОНЕРНОЕ ОБЩЕСТВО",
    "ПУБЛИЧНОЕ АКЦИОНЕРНОЕ ОБЩЕСТВО",
    "ИНДИВИДУАЛЬНЫЙ ПРЕДПРИНИМАТЕЛЬ",
    "МУНИЦИПАЛЬНОЕ БЮДЖЕТНОЕ ОБЩЕОБРАЗОВАТЕЛЬНОЕ УЧРЕЖДЕНИЕ",
    "ГОСУДАРСТВЕННОЕ БЮДЖЕТНОЕ УЧРЕЖДЕНИЕ ЗДРАВООХРАНЕНИЯ",
    "МУНИЦИПАЛЬНОЕ УНИТАРНОЕ ПРЕДПРИЯТИЕ",
    "ФЕДЕРАЛЬНОЕ ГОСУДАРСТВЕННОЕ БЮДЖЕТНОЕ УЧРЕЖДЕНИЕ",
    "МУНИЦИПАЛЬНОЕ КАЗЕННОЕ УЧРЕЖДЕНИЕ",
    "КРАЕВОЕ ГОСУДАРСТВЕННОЕ БЮДЖЕТНОЕ УЧРЕЖДЕНИЕ",
    "ЗАКРЫТОЕ АКЦИОНЕРНОЕ ОБЩЕСТВО",
    "МУНИЦИПАЛЬНОЕ БЮДЖЕТНОЕ ДОШКОЛЬНОЕ ОБРАЗОВАТЕЛЬНОЕ УЧРЕЖДЕНИЕ",
    "ОБЛАСТНОЕ ГОСУДАРСТВЕННОЕ КАЗЕННОЕ УЧРЕЖДЕНИЕ",
};

constexpr std::array<std::string_view, 16> company_words{
    "РОМАШКА",
    "ВЕКТОР",
    "СТРОЙИНВЕСТ",
    "ТЕХНОСЕРВИС",
    "АГРОПРОМ",
    "СИБИРЬ",
    "ГОРОДСКАЯ БОЛЬНИЦА № 3",
    "СРЕДНЯЯ ОБЩЕОБРАЗОВАТЕЛЬНАЯ ШКОЛА № 12",
    "ЛОГИСТИК",
    "ЭНЕРГОСБЫТ",
    "ДЕТСКИЙ САД № 7",
    "ВОДОКАНАЛ",
    "МАГНИТ",
    "ТРАНСАВТО",
    "ФАРМА",
    "УРАЛМАШ",
};

// Each is a whole sentence, so plain_text can join them with a blank and html can put each in its
// own paragraph. None holds a character that would force quoting.
constexpr std::array<std::string_view, 20> sentences{
    "Ответственность и внимательность к деталям.",
    "Опыт работы от одного года приветствуется.",
    "Знание ПК на уровне уверенного пользователя.",
    "Готовность к обучению и развитию.",
    "Умение работать в команде и соблюдать сроки.",
    "Наличие медицинской книжки.",
    "Соблюдение правил охраны труда и техники безопасности.",
    "Ведение отчетной документации.",
    "Работа с клиентами по телефону и лично.",
    "Контроль качества выполняемых работ.",
    "Профильное образование обязательно.",
    "Коммуникабельность, пунктуальность, стрессоустойчивость.",
    "Консультирование покупателей по ассортименту.",
    "Приемка и выкладка товара.",
    "Обслуживание и ремонт оборудования.",
    "Выполнение поручений руководителя.",
    "Участие в планировании и анализе результатов.",
    "Оформление первичной документации в 1С.",
    "Соблюдение санитарных норм.",
    "Навыки работы с кассовым аппаратом.",
};

constexpr std::array<std::string_view, 10> bonuses{
    "Официальное трудоустройство",
    "Полный социальный пакет",
    "Бесплатное питание",
    "Корпоративный транспорт",
    "Оплачиваемое обучение",
    "Премии по итогам работы",
    "Спецодежда за счет работодателя",
    "Добровольное медицинское страхование",
    "Компенсация мобильной связи",
    "Гибкий график",
};

constexpr std::array<std::string_view, 12> hard_skills{
    "Microsoft Excel",        "1С: Предприятие", "Работа с кассой",
    "Управление автомобилем", "AutoCAD",         "SQL",
    "Деловая переписка",      "Электромонтаж",   "Ведение переговоров",
    "Сварка полуавтоматом",   "Python",          "Бухгалтерский учет",
};

constexpr std::array<std::string_view, 8> soft_skills{
    "Ответственность",  "Коммуникабельность", "Стрессоустойчивость", "Пунктуальность",
    "Работа в команде", "Обучаемость",        "Внимательность",      "Инициативность",
};

constexpr std::array<std::string_view, 6> education_types{
    "Высшее", "Среднее профессиональное", "Среднее", "Незаконченное высшее", "Основное общее", "Не указано",
};

constexpr std::array<std::string_view, 6> specialities{
    "Лечебное дело", "Педагогика", "Бухгалтерский учет", "Электроснабжение", "Программирование", "",
};

constexpr std::array<std::string_view, 5> busy_types{
    "Полная занятость", "Частичная занятость", "Временная", "Сезонная", "Удаленная",
};

constexpr std::array<std::string_view, 5> schedules{
    "Полный рабочий день", "Сменный график", "Гибкий график", "Вахтовый метод", "Неполный рабочий день",
};

// "Одобрено" stands four times because pick weighs entries equally: about two rows in three get
// it, and one in six each of the others.
constexpr std::array<std::string_view, 6> statuses{
    "Одобрено", "Одобрено", "Одобрено", "Одобрено", "На модерации", "Отклонено",
};

constexpr std::array<std::string_view, 5> localities{
    "город Энск", "Энский район", "село Ромашкино", "городской округ Красный", "поселок Лесной",
};

constexpr std::array<std::string_view, 4> languages{"Английский", "Немецкий", "Китайский", "Французский"};
constexpr std::array<std::string_view, 4> language_levels{"Базовый", "Средний", "Свободный", ""};

// Builds one row at a time: values are stored by header name in fields_, then written in header
// order, so the order of the set calls does not affect the columns. It does affect the values: all
// draws come from one sequence, and adding, removing or moving one changes what follows it for the
// same seed.
class row_writer {
  public:
    // The random source is kept by reference and must outlive the writer. The map's keys are views
    // of the constant header table, so they stay valid.
    row_writer(random_source& random, bool compact) : random_(random), compact_(compact) {
        for (std::size_t idx = 0; idx < headers.size(); ++idx)
            position_.emplace(headers[idx], idx);
    }

    // Appends one finished line to out without clearing it, so the caller can gather many rows
    // before writing. region_cumulative needs one rising share for each entry of regions.
    void write_row(std::string& out, std::uint64_t row_idx, const std::vector<double>& region_cumulative) {
        // Every row starts from empty texts, so a column that is not set comes out empty and
        // nothing is carried over from the row before.
        fields_.assign(headers.size(), std::string());
        // The lookup throws for a name that is not in headers, so a misspelt column stops the run
        // and does not vanish quietly. "requiredСertificates" must be typed with its Cyrillic
        // letter here as well. A second call for the same header replaces the first value.
        const auto set = [&](std::string_view header, std::string value) {
            fields_[position_.at(header)] = std::move(value);
        };
        // A fraction from 0 up to but not including 1, in steps of a billionth.
        const double draw = static_cast<double>(random_.below(1'000'000'000)) / 1e9;
        std::size_t region_idx = 0;
        // Stops at the first region whose cumulative share reaches the draw. With shares of about
        // 0.067 and 0.123 for the first two, a draw of 0.1 passes "Москва" and stops at
        // "Московская область". The bound on the index keeps the last region as the answer when
        // rounding leaves the final sum just below the draw.
        while (region_idx + 1 < regions.size() && region_cumulative[region_idx] < draw)
            ++region_idx;
        const std::string_view region = regions[region_idx];

        set("id", uuid());
        set("accommodationCapability", random_.chance(80'000) ? "True" : "False");
        set("accommodationType", random_.chance(80'000)
                                     ? std::string(random_.pick(std::array<std::string_view, 5>{
                                           "DORMITORY", "FLAT", "HOUSE", "ROOM", "OTHER"}))
                                     : std::string());
        set("additionalPremium", std::to_string(random_.between(0, 20) * 1000));
        set("additionalRequirements", compact_ ? std::string() : html(1, 1));
        set("bonusType", random_.chance(300'000) ? "Ежемесячная" : "");
        set("busyType", random_.chance(20'000) ? std::string() : std::string(random_.pick(busy_types)));
        set("careerPerspective", random_.chance(500'000) ? "True" : "False");
        set("changeTime", iso_time(true));
        set("codeExternalSystem", random_.chance(500'000) ? "HH" : "SuperJob");
        set("codeProfession", std::to_string(random_.between(100000, 999999)));
        // Drawn once and used twice, so the name inside the company JSON and the fullCompanyName
        // column agree within a row.
        const std::string company_name = company();
        set("company", company_json(company_name));
        set("companyBusinessSize", std::string(random_.pick(std::array<std::string_view, 5>{
                                       "SMALL", "MIDDLE", "MICRO", "LARGE", ""})));
        set("companyCode", uuid());
        set("contactList", contact_list());
        set("contactPerson", random_.chance(100'000) ? std::string() : "Иванова Мария Петровна");
        set("contactSource", "Работодатель");
        set("creationDate", iso_date());
        set("dateModify", iso_time(random_.chance(500'000)));
        set("datePublished", iso_date());
        set("deleted", "False");
        set("duties", compact_ ? std::string() : html(1, 3));
        set("educationRequirements", "{\"educationType\": \"" + std::string(random_.pick(education_types)) +
                                         "\", \"speciality\": \"" + std::string(random_.pick(specialities)) +
                                         "\"}");
        set("educationType", std::string(random_.pick(education_types)));
        set("experienceRequirements", std::to_string(random_.between(0, 6)));
        set("federalDistrict", compact_ ? "ЦФО" : "Центральный федеральный округ");
        set("foreignWorkersCapability", random_.chance(50'000) ? "True" : "False");
        set("fullCompanyName", company_name);
        set("geo", "{\"latitude\": " + coordinate(41, 70) + ", \"longitude\": " + coordinate(20, 179) + "}");
        set("hardSkills", skill_list(hard_skills, 4));
        set("isMobilityProgram", random_.chance(20'000) ? "True" : "False");
        set("isQuoted", random_.chance(40'000) ? (random_.chance(100'000) ? "true" : "True") : "False");
        set("isUzbekistanRecruitment", "False");
        set("languageKnowledge", language_list());
        set("metroStation", random_.chance(100'000) ? "Чистые пруды" : "");
        set("needMedcard", random_.chance(300'000) ? "Да" : "Нет");
        set("ogrn", digits(13));
        set("otherVacancyBenefit", bonus_html());
        set("positionRequirements", html(1, 4));
        set("positionResponsibilities", compact_ ? std::string() : html(1, 2));
        set("professionalSphereName",
            random_.chance(30'000) ? std::string() : std::string(random_.pick(spheres)));
        set("professionalSphereCode", std::to_string(random_.between(1, 40)));
        set("qualification", random_.chance(300'000) ? "Специалист" : "");
        set("regionCode", std::to_string(region_idx + 1) + "00000000000");
        set("regionName", std::string(region));
        set("requiredСertificates", random_.chance(100'000) ? "Справка об отсутствии судимости" : "");
        set("requiredDriveLicense", random_.chance(150'000) ? "B, C" : "");
        set("responsibilitiesText", compact_ ? std::string() : plain_text(1, 2));
        set("retrainingCapability", random_.chance(100'000) ? "True" : "False");
        set("retrainingGrant", random_.chance(50'000) ? "True" : "False");
        set("retrainingGrantValue",
            random_.chance(50'000) ? std::to_string(random_.between(5, 30) * 1000) : "");
        set("salary", salary());
        set("salaryMax", std::to_string(random_.between(30, 200) * 1000));
        set("salaryMin", std::to_string(random_.between(15, 80) * 1000));
        set("scheduleType", random_.chance(20'000) ? std::string() : std::string(random_.pick(schedules)));
        set("socialProtecteds", random_.chance(60'000) ? "Инвалиды" : "");
        set("softSkills", skill_list(soft_skills, 3));
        set("sourceType", random_.chance(500'000) ? "Работодатель" : "Центр занятости населения");
        set("specialisation", "");
        set("status", std::string(random_.pick(statuses)));
        set("stateRegionCode", std::to_string(region_idx + 1));
        set("transportCompensation", random_.chance(100'000) ? "Оплата проезда" : "");
        // Starts with the row's own region, so the address agrees with regionName. The
        // coordinates, house and street columns are set separately and need not match it.
        const std::string address = region_address(region);
        set("vacancyAddress", address);
        set("vacancyAddressAdditionalInfo", random_.chance(200'000) ? "Вход со двора, второй этаж" : "");
        set("vacancyAddressHouse", std::to_string(random_.between(1, 200)));
        set("vacancyAddressLatitude", coordinate(41, 70));
        set("vacancyAddressLongitude", coordinate(20, 179));
        set("vacancyAddressStreet", "улица Мира");
        set("vacancyBenefitText", compact_ ? std::string() : plain_text(1, 1));
        std::string name(random_.pick(vacancy_names));
        // A "|" left unquoted inside a field: the line gets one field too many.
        if (random_.chance(1'000))
            name += " | стажер";
        set("vacancyName", std::move(name));
        set("vacancyUrl", "https://trudvsem.ru/vacancy/card/" + digits(13) + "/" + uuid());
        set("visibility", "ALL");
        set("workPlaces",
            std::to_string(random_.chance(900'000) ? random_.between(1, 3) : random_.between(4, 50)));
        set("workingConditions", compact_ ? std::string() : plain_text(1, 1));
        set("workplaceType", "Стационарное");
        set("zipCode", digits(6));
        set("inn", digits(10));
        set("kpp", digits(9));
        set("okved", "47.11");
        set("warrantyText", !compact_ && random_.chance(500'000) ? plain_text(1, 2) : std::string());

        // Missing-value markers, as the export writes them now and then.
        if (random_.chance(5'000))
            set("contactPerson", "NULL");
        // These markers work by overwriting values set above, so they must stay after the ordinary
        // assignments. The rates are per million: 5'000 is one row in 200, 2'000 one in 500.
        if (random_.chance(5'000))
            set("retrainingGrantValue", "NaN");
        if (random_.chance(2'000))
            set("hardSkills", "None");
        (void)row_idx;

        // fields_ and headers share their indexes, which is what puts each value under its own
        // header.
        for (std::size_t idx = 0; idx < fields_.size(); ++idx) {
            // Separators go only between fields: eighty fields take 79 of them. One more at the
            // end would read as an 81st, empty field.
            if (idx > 0)
                out += '|';
            append_field(out, fields_[idx]);
        }
        // A bare LF ends the record on every platform. Line breaks that belong to a value stand
        // inside quotes, so a record may span several lines.
        out += '\n';
    }

  private:
    // A company name such as АО "ВЕКТОР" is written as "АО ""ВЕКТОР""": one quote opens the field,
    // each inner quote is doubled, and one closes it.
    static void append_field(std::string& out, const std::string& value) {
        // Quoted only when the value holds a separator, a quote or a line break, as csv writers do;
        // a quote inside is doubled. A "|" meant as a quirk is written in a field that needs no quotes.
        const bool quirk = value.find(" | ") != std::string::npos && value.find('"') == std::string::npos &&
                           value.find('\n') == std::string::npos;
        // "Повар | стажер" goes out bare and so reads as two fields, which makes 81 in the row and
        // moves the later ones one place to the right. regionName comes before vacancyName, so the
        // row still shows its region. A value with " | " that also holds a quote or a line feed is
        // quoted as usual.
        if (quirk || value.find_first_of("|\"\n\r") == std::string::npos) {
            out += value;
            return;
        }
        out += '"';
        for (const char c : value) {
            // Adds the extra quote; the character itself follows as for any other. Going byte by
            // byte is fine for UTF-8, as the bytes of a multi-byte character are all above the
            // ASCII range.
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }

    // Returns text and not a number, so the width is exact and long codes meet no integer limit.
    std::string digits(int count) {
        std::string text;
        for (int idx = 0; idx < count; ++idx)
            text += static_cast<char>('0' + random_.below(10));
        // Codes keep their full width even when read as numbers: "0472" becomes "1472". As a
        // result 1 leads twice as often as any other digit.
        if (text[0] == '0')
            text[0] = '1';
        return text;
    }

    // Dashes go in before digits 8, 12, 16 and 20, which gives groups of 8, 4, 4, 4 and 12 and 36
    // characters in all. Only the shape is that of a UUID: no version or variant bits are set.
    std::string uuid() {
        static constexpr char hex[] = "0123456789abcdef";
        std::string text;
        for (int idx = 0; idx < 32; ++idx) {
            if (idx == 8 || idx == 12 || idx == 16 || idx == 20)
                text += '-';
            text += hex[random_.below(16)];
        }
        return text;
    }

    // Pads to the two places that dates and times need: 7 gives "07" and 12 stays "12". Meant for
    // values from 0 to 99.
    std::string two(std::int64_t value) {
        std::string text = std::to_string(value);
        return text.size() < 2 ? "0" + text : text;
    }

    // Days stop at 28 so that any month and year drawn make a real date without a table of month
    // lengths.
    std::string iso_date() {
        return std::to_string(random_.between(2022, 2025)) + "-" + two(random_.between(1, 12)) + "-" +
               two(random_.between(1, 28));
    }

    // The offset is only a suffix and does not shift the time. changeTime has it in all rows and
    // dateModify in about half, so readers meet both forms in one column.
    std::string iso_time(bool with_offset) {
        std::string text = iso_date() + "T" + two(random_.between(0, 23)) + ":" +
                           two(random_.between(0, 59)) + ":" + two(random_.between(0, 59));
        if (with_offset)
            text += "+03:00";
        return text;
    }

    // Draws whole millionths, so six decimals show the drawn value: 55751244 gives "55.751244".
    // The bounds are multiplied as int, which is ample for degrees. The program sets no locale, so
    // the decimal sign is a point.
    std::string coordinate(int low, int high) {
        const double value = static_cast<double>(random_.between(low * 1'000'000, high * 1'000'000)) / 1e6;
        char text[32];
        // The longest text here, such as "179.000000", fills 10 of the 32 bytes. The length
        // returned leaves out the terminating zero, as the string's constructor needs.
        const int length = std::snprintf(text, sizeof text, "%.6f", value);
        return std::string(text, static_cast<std::size_t>(length));
    }

    // Gives names such as АКЦИОНЕРНОЕ ОБЩЕСТВО "ВЕКТОР". Their quotes make the fullCompanyName
    // field a quoted one and have to be escaped again inside the company JSON.
    std::string company() {
        std::string name(random_.pick(company_forms));
        name += " \"";
        name += random_.pick(company_words);
        name += '"';
        // Now and then a doubled blank or a non-breaking blank, as typed by people.
        if (random_.chance(50'000))
            name += "  ФИЛИАЛ";
        // C2 A0 is the UTF-8 form of the non-breaking blank U+00A0. This draw is independent of
        // the one above, so a name can carry both endings.
        if (random_.chance(20'000))
            name +=
                "\xC2\xA0"
                "№2";
        return name;
    }

    // Escapes the quote and the backslash only. Control characters would pass through and break
    // the JSON, so the text must hold none, which is true of the names company() builds.
    static std::string json_text(std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
        return out;
    }

    // The name's quotes are escaped twice on their way out: json_text writes \" and append_field
    // then doubles the quote to \"". A reader must undo the field quoting first and parse the JSON
    // after it.
    std::string company_json(const std::string& name) {
        // Drawn even when the key is left out below, so that choice does not change the number of
        // draws. "Не указано" stands for a site that is filled in but is no address.
        const std::string site(random_.pick(std::array<std::string_view, 4>{
            "http://www.example.ru", "https://romashka.ru", "www.vektor-group.com", "Не указано"}));
        // The codes are drawn afresh here, so they do not equal the companyCode, inn, kpp and ogrn
        // columns of the same row.
        std::string json =
            "{\"companyCode\": \"" + uuid() + "\", \"inn\": \"" + digits(10) + "\", \"kpp\": \"" + digits(9) +
            "\", \"ogrn\": \"" + digits(13) + "\", \"name\": " + json_text(name) +
            ", \"email\": \"hr@example.ru\", \"url\": \"https://trudvsem.ru/company/" + digits(13) + "\"";
        // One row in twenty has no "site" key at all, which a reader must tell apart from a key
        // with a useless value.
        if (!random_.chance(50'000))
            json += ", \"site\": \"" + site + "\"";
        json += ", \"hrAgency\": false}";
        return json;
    }

    // A phone comes first in every list, and about 60 % of the rows add an e-mail. The result is
    // JSON, so its quotes are doubled when the field is written.
    std::string contact_list() {
        std::string json =
            "[{\"contactType\": \"Телефон\", \"contactValue\": \"+7(" + digits(3) + ")" + digits(7) + "\"}";
        if (random_.chance(600'000))
            json +=
                ", {\"contactType\": \"Эл. почта\", \"contactValue\": \"hr" + digits(3) + "@example.ru\"}";
        json += "]";
        return json;
    }

    // Writes the list with single quotes, as Python prints one, and not as JSON. No skill holds an
    // apostrophe, so nothing needs escaping. From 0 to most entries are drawn, both ends included:
    // none gives "[]", and the same skill can come up twice.
    template <std::size_t N>
    std::string skill_list(const std::array<std::string_view, N>& pool, int most) {
        const auto count = random_.between(0, most);
        std::string text = "[";
        for (std::int64_t idx = 0; idx < count; ++idx) {
            if (idx > 0)
                text += ", ";
            text += '\'';
            text += random_.pick(pool);
            text += '\'';
        }
        return text + "]";
    }

    // About 70 % of the rows get an empty list and the others a single entry, in the same
    // single-quoted form as skill_list.
    std::string language_list() {
        if (random_.chance(700'000))
            return "[]";
        std::string text = "[{'code_language': '" + std::string(random_.pick(languages)) + "', 'level': '" +
                           std::string(random_.pick(language_levels)) + "'}]";
        return text;
    }

    // Five forms with equal chances, so that a reader has to find numbers inside text. The
    // salaryMin and salaryMax columns are drawn separately and need not agree with it.
    std::string salary() {
        // Whole thousands from 12000 to 150000, drawn before the form is chosen and so also for
        // rows that end up without a number.
        const auto low = random_.between(12, 150) * 1000;
        switch (random_.below(5)) {
            case 0:
                return std::to_string(low);
            case 1:
                return "от " + std::to_string(low);
            case 2:
                // The upper end adds 5000 to 50000 to the lower, so the range is never empty or
                // reversed: a low of 40000 gives at most "от 40000 до 90000".
                return "от " + std::to_string(low) + " до " +
                       std::to_string(low + random_.between(5, 50) * 1000);
            case 3:
                // A tenth of this fifth, about 2 % of all rows, has no number; the rest repeat the
                // bare form of the first case.
                return random_.chance(100'000) ? "договорная" : std::to_string(low);
            default:
                return "от " + std::to_string(low) + " руб.";
        }
    }

    // Gives, for example, "Москва, город Энск 5, улица Мира, дом 12". The region is the text
    // before the first comma, as no entry of regions contains one.
    std::string region_address(std::string_view region) {
        std::string text(region);
        text += ", ";
        text += random_.pick(localities);
        text += " ";
        text += std::to_string(random_.between(1, 20));
        text += ", улица Мира, дом ";
        text += std::to_string(random_.between(1, 150));
        return text;
    }

    // Compact mode keeps a fifth of the count but at least one, so a text is never left without a
    // sentence. The callers ask for at most 4, and 4 / 5 is 0 in whole numbers, so in compact mode
    // they all get exactly one.
    int scaled(int count) const { return compact_ ? std::max(1, count / 5) : count; }

    // From low to high sentences joined by blanks. The control characters added at the end do not
    // make append_field quote the value, so they reach the file in a bare field.
    std::string plain_text(int low, int high) {
        const auto count = scaled(static_cast<int>(random_.between(low, high)));
        std::string text;
        for (int idx = 0; idx < count; ++idx) {
            if (idx > 0)
                text += ' ';
            text += random_.pick(sentences);
        }
        // A control character now and then, as pasted from other programs.
        if (random_.chance(500))
            text += random_.chance(500'000) ? "\x01" : "\x0b";
        return text;
    }

    // One paragraph for each sentence. The choice of line breaks is made once for the whole text,
    // but a break is only written between two paragraphs; compact files have one paragraph per
    // text and so hold no line breaks inside fields.
    std::string html(int low, int high) {
        const auto count = scaled(static_cast<int>(random_.between(low, high)));
        // Some texts keep the line breaks of their editor, and are quoted for it.
        const bool broken = random_.chance(10'000);
        std::string text = "<p>";
        for (int idx = 0; idx < count; ++idx) {
            if (idx > 0)
                text += broken ? "</p>\n<p>" : "</p><p>";
            // An element that holds nothing but an entity: removing the tags alone still leaves
            // "&nbsp;" in front of the sentence.
            text += "<strong>&nbsp;</strong>";
            text += random_.pick(sentences);
        }
        text += "</p>";
        if (random_.chance(300))
            text += "\x02";
        return text;
    }

    // One to three items, which may repeat, as each is drawn from the whole table.
    std::string bonus_html() {
        const auto count = scaled(static_cast<int>(random_.between(1, 3)));
        std::string text = "<ul>";
        for (int idx = 0; idx < count; ++idx) {
            text += "<li>";
            text += random_.pick(bonuses);
            text += "</li>";
        }
        return text + "</ul>";
    }

    random_source& random_;
    bool compact_;
    // Kept between rows to reuse the vector; entry i is the text under headers[i].
    std::vector<std::string> fields_;
    std::unordered_map<std::string_view, std::size_t> position_;
};

}  // namespace

int main(int argc, char** argv) {
    // argc counts the program's name, so 4 means three arguments. The option is accepted only in
    // last place. Exit code 2 means wrong arguments, 1 a failure with the output file.
    if (argc < 4 || argc > 5 || (argc == 5 && std::string_view(argv[4]) != "--compact")) {
        std::fprintf(stderr, "usage: orvella_make_export ROWS OUTPUT SEED [--compact]\n");
        return 2;
    }
    std::uint64_t rows = 0;
    std::uint64_t seed = 0;
    const std::string_view rows_text(argv[1]);
    const std::string_view seed_text(argv[3]);
    // The targets are unsigned, so a leading minus is refused, and a number too large for 64 bits
    // is reported as an error and not wrapped.
    if (std::from_chars(rows_text.data(), rows_text.data() + rows_text.size(), rows).ec != std::errc{} ||
        std::from_chars(seed_text.data(), seed_text.data() + seed_text.size(), seed).ec != std::errc{}) {
        std::fprintf(stderr, "ROWS and SEED must be whole numbers\n");
        return 2;
    }
    const bool compact = argc == 5;
    // Binary mode keeps LF as it is on every platform. Opening truncates an existing file, so it
    // comes after the arguments have been checked.
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }

    // Region shares fall off like 1/(rank + 5): the largest region holds about 6.7 % of the rows,
    // the smallest about 0.4 %.
    std::vector<double> cumulative(regions.size());
    // The sum of 1/5 to 1/89, about 2.99. Dividing by it turns the weights into shares: the first
    // is 0.2 / 2.99, or about 0.067.
    double total = 0;
    for (std::size_t idx = 0; idx < regions.size(); ++idx)
        total += 1.0 / static_cast<double>(idx + 5);
    double running = 0;
    for (std::size_t idx = 0; idx < regions.size(); ++idx) {
        // A running sum, so each entry is the upper end of its region's slice of the range 0 to 1
        // that write_row searches. The last is 1 up to rounding.
        running += 1.0 / static_cast<double>(idx + 5) / total;
        cumulative[idx] = running;
    }

    // Declared before the writer, which keeps a reference to it.
    random_source random(seed);
    row_writer writer(random, compact);
    std::string buffer;
    // One MiB more than the size that triggers a write, so the row that crosses the mark fits
    // without the buffer growing.
    buffer.reserve(std::size_t{17} << 20);
    // The header texts hold no separator, quote or line break, so they are joined directly without
    // append_field.
    for (std::size_t idx = 0; idx < headers.size(); ++idx) {
        if (idx > 0)
            buffer += '|';
        buffer += headers[idx];
    }
    buffer += '\n';
    bool failed = false;
    // With ROWS at 0 the file holds just the header line. A failed write ends the loop at once.
    for (std::uint64_t row_idx = 0; row_idx < rows && !failed; ++row_idx) {
        writer.write_row(buffer, row_idx, cumulative);
        // Rows are gathered into blocks of at least 16 MiB to keep the number of writes small. The
        // check comes after a whole row, so a block ends at the end of a record.
        if (buffer.size() >= (std::size_t{16} << 20)) {
            failed = std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size();
            buffer.clear();
        }
    }
    // Writes what is left since the last full block, which for small files is everything.
    if (!failed && !buffer.empty())
        failed = std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size();
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // matters too: data still buffered by the library is written there, and a full disk may show
    // only then.
    if (std::fclose(out) != 0 || failed) {
        std::perror(argv[2]);
        return 1;
    }
    // The share is computed from the weights and not counted from the rows, so small files can
    // differ from it. The copy to a string supplies the terminator that %s needs and a view does
    // not promise.
    std::fprintf(stderr, "largest region \"%s\": %.1f %% of the rows\n", std::string(regions[0]).c_str(),
                 cumulative[0] * 100.0);
    return 0;
}
